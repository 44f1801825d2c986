#!/usr/bin/env bash
# Builds the default preset and brings up the default machine image (build/machine-image,
# Windows NT 4.0 with an administrator), creating it on first use, then shows it. Words after
# the command go to the setup once it exists.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
image="${QX7_MACHINE_DIR:-build/machine-image}"
if [ ! -f "$image/machine.ini" ]; then
  medium=()
  [ -d build/medium ] && medium=(--medium "$PWD/build/medium")
  build/bin/qx7machine create "$image" --os nt40 "${medium[@]}"
fi
if [ -x build/bin/qx7setup ]; then
  exec build/bin/qx7setup --machine "$image" "$@"
fi
build/bin/qx7machine info "$image"
