#!/usr/bin/env bash
# The libraries keep no writable data of their own: two models, two scans or
# two calls in one process share nothing through a file-scope variable. Run
# by CTest with the libraries' archives as arguments; prints each object in a
# writable data section (.data, .bss and their thread-local kin; not the
# read-only-after-relocation .data.rel.ro) that is not in the list below, and
# fails if there is one.
#
# Allowed, each guarded or written once:
#   kHasPopcnt         whether the processor counts bits, set at start-up
#   kHasVectorPopcnt   whether it counts them in vectors, set at start-up
#   Spares()::spares   spare read buffers handed from scan to scan (mutex)
#   Copies()::table    binary copies of text inputs, by path (mutex), and
#                      the once-flag that removes them at exit
#   std::__ioinit      the standard streams' initialiser
set -euo pipefail
allowed='::kHasPopcnt$|::kHasVectorPopcnt$|::Spares\(\)::spares$|::Copies\(\)::table$'
allowed+='|^XactInputPath\(.*\)::registered$|^std::__ioinit$'
# objdump -t lines: "address flags section<TAB>size name".
found=$(objdump -t -C "$@" | awk -F'\t' '
  {
    n = split($1, head, " ")
    section = head[n]
    if (section !~ /^\.(t?data|t?bss)/ || $1 ~ / d /) next
    # Thread-local objects carry no O flag.
    if ($1 !~ / O / && section !~ /^\.t(data|bss)/) next
    if (section ~ /^\.data\.rel\.ro/) next
    name = $2
    sub(/^[0-9a-f]+ +/, "", name)
    sub(/^\.hidden /, "", name)
    if (name ~ /^(guard variable|typeinfo|vtable|__|\.|DW\.ref)/) next
    print name
  }' | grep -vE "$allowed" | sort -u || true)
if [ -n "$found" ]; then
  echo "writable data in the libraries:"
  echo "$found"
  exit 1
fi
