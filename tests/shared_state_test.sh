#!/usr/bin/env bash
# The libraries keep no writable data of their own: two models, two scans or
# two calls in one process share nothing through a file-scope variable. Run
# by CTest with the libraries' archives as arguments; prints each writable
# data symbol that is not in the list below and fails if there is one.
#
# Allowed, each guarded or written once:
#   kHasPopcnt         whether the processor counts bits, set at start-up
#   Spares()::spares   spare read buffers handed from scan to scan (mutex)
#   Copies()::table    binary copies of text inputs, by path (mutex), and
#                      the once-flag that removes them at exit
#   std::__ioinit      the standard streams' initialiser
set -euo pipefail
allowed='::kHasPopcnt$|::Spares\(\)::spares$|::Copies\(\)::table$'
allowed+='|^[0-9a-f]+ b XactInputPath\(.*\)::registered$|^[0-9a-f]+ b std::__ioinit$'
found=$(nm -C "$@" |
  grep -E '^[0-9a-f]+ [bBdD] ' |
  grep -vE ' (guard variable|typeinfo|vtable|__|\.)' |
  grep -vE "$allowed" || true)
if [ -n "$found" ]; then
  echo "writable data in the libraries:"
  echo "$found"
  exit 1
fi
