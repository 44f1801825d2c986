#!/usr/bin/env bash
# The layer check's own test: a small tree that keeps the rules passes; the same tree with
# one include that goes up a layer, or one that reaches a machine internal, fails and names
# the file and line.
set -euo pipefail
check="$(cd "$(dirname "$0")" && pwd)/check-layers.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
make_tree() {
  rm -rf "$work/tree"; mkdir -p "$work/tree/setup/base" "$work/tree/setup/wizard" "$work/tree/setup/driver"
  printf '#include "win32/win32.h"\n' > "$work/tree/setup/base/a.h"
  printf '#include "setup/base/a.h"\n#include "toolkit/symbols.h"\n' > "$work/tree/setup/wizard/b.cpp"
  printf '#include "setup/wizard/b.h"\n#include "setup/base/a.h"\n' > "$work/tree/setup/driver/c.cpp"
}
expect_fail() {  # name, expected text
  if out="$("$check" "$work/tree" 2>&1)"; then echo "FAIL $1: the check passed"; exit 1; fi
  case "$out" in *"$2"*) echo "ok $1" ;; *) echo "FAIL $1: output lacks '$2': $out"; exit 1 ;; esac
}
make_tree
"$check" "$work/tree" >/dev/null || { echo "FAIL: a tree that keeps the rules was refused"; exit 1; }
echo "ok a tree that keeps the rules passes"
printf '#include "setup/driver/c.h"\n' >> "$work/tree/setup/base/a.h"
expect_fail "an include up from base" 'setup/base/a.h:2: "setup/driver/c.h"'
make_tree
printf '#include "setup/files/d.h"\n' >> "$work/tree/setup/wizard/b.cpp"
expect_fail "wizard including files" 'setup/wizard/b.cpp:3: "setup/files/d.h"'
make_tree
printf '#include "win32/kernel/runtime.h"\n' >> "$work/tree/setup/wizard/b.cpp"
expect_fail "a machine internal outside a test" 'setup/wizard/b.cpp:3: "win32/kernel/runtime.h"'
make_tree
mkdir -p "$work/tree/machine/win32"; printf '#include "setup/base/a.h"\n' > "$work/tree/machine/win32/e.cpp"
expect_fail "the machine including the setup" 'machine/win32/e.cpp:1: "setup/base/a.h"'
