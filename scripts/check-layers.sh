#!/usr/bin/env bash
# Checks that every #include "..." of the setup half points down its layers, and that the
# machine half never includes the setup half. The allowed table is the root README's Layout
# section:
#   setup/base          setup/base, machine interfaces
#   setup/registration  + setup/registration
#   setup/wizard        + setup/registration, setup/wizard
#   setup/files         + setup/registration, setup/files
#   setup/driver        + every setup layer
# Machine interfaces are the public headers: win32/NAME.h, toolkit/, dialogs/, messages/,
# and the product libraries' declarations product/NAME.h (the function types the setup
# calls through GetProcAddress).
# Tests (*_test.cpp, *test_support.h) may also include the machine's internals and its test
# fixtures; setup/driver/host_entry.cpp, the host program that boots the machine, may include
# the machine's internals too.
# Usage: scripts/check-layers.sh [ROOT]   (ROOT defaults to the repository). Exit 1 on a
# wrong include, with one line per include: FILE:LINE: "INCLUDE" (REASON).
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root"

allowed_setup() {  # layer -> the setup layers it may include
  case "$1" in
    base) echo "base" ;;
    registration) echo "base registration" ;;
    wizard) echo "base registration wizard" ;;
    files) echo "base registration files" ;;
    driver) echo "base registration wizard files driver" ;;
    *) echo "" ;;
  esac
}

is_machine_interface() {
  case "$1" in
    win32/*/*) return 1 ;;
    win32/*.h | toolkit/*.h | dialogs/*.h | messages/*.h | product/*.h) return 0 ;;
    *) return 1 ;;
  esac
}

is_machine_internal() {
  case "$1" in
    machine/* | win32/* | image/* | toolkit/* | dialogs/* | messages/* | test_machine.h | system_test_support.h) return 0 ;;
    *) return 1 ;;
  esac
}

failures=0
report() { echo "$1: \"$2\" ($3)"; failures=$((failures + 1)); }

while IFS= read -r file; do
  layer="${file#setup/}"; layer="${layer%%/*}"
  allowed="$(allowed_setup "$layer")"
  if [ -z "$allowed" ]; then report "$file:0" "" "not in a known layer of setup/"; continue; fi
  internals=0
  case "$file" in *_test.cpp | *test_support.h | setup/driver/host_entry.cpp) internals=1 ;; esac
  while IFS=: read -r line include; do
    include="${include#*\"}"; include="${include%%\"*}"
    case "$include" in
      setup/*)
        target="${include#setup/}"; target="${target%%/*}"
        ok=0
        for a in $allowed; do [ "$a" = "$target" ] && ok=1; done
        [ $ok -eq 1 ] || report "$file:$line" "$include" "setup/$layer may not include setup/$target"
        ;;
      *)
        if is_machine_interface "$include"; then :
        elif [ $internals -eq 1 ] && is_machine_internal "$include"; then :
        elif [ -f "$(dirname "$file")/$include" ]; then :   # a file beside it
        else report "$file:$line" "$include" "setup/$layer may include only the machine's public headers"
        fi
        ;;
    esac
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" | sed 's/^\([0-9]*\):.*#[[:space:]]*include[[:space:]]*/\1:/')
done < <(find setup -type f \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null | sort)

# The machine half and the product never reach into the setup half.
while IFS= read -r hit; do
  file="${hit%%:*}"; rest="${hit#*:}"; line="${rest%%:*}"
  include="${rest#*\"}"; include="${include%%\"*}"
  report "$file:$line" "$include" "the machine half and the product may not include the setup half"
done < <(grep -rn --include='*.cpp' --include='*.h' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"setup/' machine product 2>/dev/null || true)

if [ $failures -gt 0 ]; then
  echo "check-layers: $failures include(s) cross a layer the wrong way" >&2
  exit 1
fi
echo "check-layers: every include points down its layers"
