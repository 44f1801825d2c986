#!/usr/bin/env bash
# Checks that a process of the machine holds one C++ runtime: the one inside libqx7machine.so
# (see the root CMakeLists.txt). Every program and library of the build that links
# libqx7machine.so must neither load the shared runtime (libstdc++.so, libgcc_s.so) nor
# carry a copy of a runtime function of its own; libqx7machine.so must hold the runtime.
# Usage: scripts/check-runtime.sh BUILD-DIR. Exit 1 with one line per fault: FILE: REASON.
set -euo pipefail
build="${1:?usage: check-runtime.sh BUILD-DIR}"
machine="$build/lib/libqx7machine.so"
faults=0
fault() {
  echo "$1: $2"
  faults=1
}

needed() { readelf -d "$1" 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
# The functions a file defines itself (weak template copies are allowed; an object such as
# std::cerr may sit in a program as the one copy the runtime refers to).
strong() { nm --defined-only "$1" 2>/dev/null | awk '$2 == "T" { print $3 }' | sort -u; }

[ -f "$machine" ] || { echo "$machine: missing (build first)"; exit 1; }
nm -D --defined-only "$machine" | grep -q ' T __cxa_throw$' || fault "$machine" "does not hold the C++ runtime"
runtime=$(mktemp)
trap 'rm -f "$runtime"' EXIT
nm -D --defined-only "$machine" | awk '$2 == "T" && $3 ~ /^(_ZNS|_ZNKS|_ZSt|_ZNSt|_ZNKSt|__cxa_|_ZdlPv|_Znwm)/ { print $3 }' |
  sort -u >"$runtime"

checked=0
while IFS= read -r -d '' file; do
  [ "$file" = "$machine" ] && continue
  head -c 4 "$file" 2>/dev/null | grep -q 'ELF' || continue
  deps=$(needed "$file")
  grep -qx 'libqx7machine.so' <<<"$deps" || continue
  checked=$((checked + 1))
  for lib in $(grep -E '^(libstdc\+\+|libgcc_s)\.so' <<<"$deps" || true); do
    fault "$file" "loads $lib beside the runtime of libqx7machine.so"
  done
  copies=$(comm -12 "$runtime" <(strong "$file") | awk 'NR <= 3' | tr '\n' ' ')
  [ -z "$copies" ] || fault "$file" "carries its own copy of runtime functions: $copies"
done < <(find "$build/bin" "$build/lib" -type f -print0)
[ "$checked" -gt 0 ] || fault "$build" "no program or library linking libqx7machine.so found"
machine_deps=$(needed "$machine")
if grep -qE '^(libstdc\+\+|libgcc_s)\.so' <<<"$machine_deps"; then
  fault "$machine" "loads the shared runtime"
fi
exit "$faults"
