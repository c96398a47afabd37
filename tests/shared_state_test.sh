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
# and constant tables in .data.rel.ro (below).
set -euo pipefail
allowed='::kHasPopcnt$|::Spares\(\)::spares$|::Copies\(\)::table$'
allowed+='|^[0-9a-f]+ b XactInputPath\(.*\)::registered$|^[0-9a-f]+ b std::__ioinit$'
found=$(nm -C "$@" |
  grep -E '^[0-9a-f]+ [bBdD] ' |
  grep -vE ' (guard variable|typeinfo|vtable|__|\.)' |
  grep -vE "$allowed" || true)
# Constant tables that hold pointers sit in .data.rel.ro when the libraries
# are position-independent (the Python extension links them): read-only once
# relocated, so no state.
relro=$(nm -C --format=sysv "$@" |
  awk -F'|' '$7 ~ /^\.data\.rel\.ro/ { sub(/ +$/, "", $1); print $1 }' |
  sort -u)
if [ -n "$found" ] && [ -n "$relro" ]; then
  found=$(printf '%s\n' "$found" | awk -v list="$relro" '
    BEGIN { n = split(list, names, "\n"); for (i = 1; i <= n; i++) skip[names[i]] = 1 }
    { name = substr($0, index($0, " ") + 3); if (!(name in skip)) print }')
fi
if [ -n "$found" ]; then
  echo "writable data in the libraries:"
  echo "$found"
  exit 1
fi
