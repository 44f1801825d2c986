#!/usr/bin/env bash
# Writes the dynamic list of libqx7machine.so (ld --dynamic-list): the data objects defined in
# the given object files and archives, less vtables, typeinfo objects and their names. A
# listed symbol stays interposable: a program may hold the one copy of an object (std::cout, a
# function's static variable) that every library then refers to. Everything else, the
# functions and the vtables and typeinfo the loader would otherwise look up one by one at each
# start, binds inside the library at link time; a program's own copy of a vtable or typeinfo
# is equal to the library's (typeinfo compares by name). operator new and delete stay
# interposable too, as a program may bring its own.
# Usage: scripts/interposable-data.sh OUT-FILE OBJECT-OR-ARCHIVE...
set -euo pipefail
out="${1:?usage: interposable-data.sh OUT-FILE OBJECT-OR-ARCHIVE...}"
shift
{
  echo "{"
  nm --defined-only --no-sort "$@" 2>/dev/null |
    awk 'NF == 3 && (($2 ~ /^[BCDGRSVu]$/ && $3 !~ /^_ZT[VIS]/) || ($2 ~ /^[TW]$/ && $3 ~ /^_Z(nw|na|dl|da)/)) {
           print "  " $3 ";"
         }' | sort -u
  echo "};"
} >"$out.tmp"
mv "$out.tmp" "$out"
