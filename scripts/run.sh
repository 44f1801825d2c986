#!/usr/bin/env bash
# Builds the default preset and runs the setup on the default machine image
# (build/machine-image: Windows NT 4.0, logged on as the administrator QX7ADMIN, the built
# CD in D: with the setup in D:\NT\DISK1), created on first use, then shows what the image
# holds. In a terminal and without arguments it runs the interactive wizard; without a
# terminal it installs the Server edition unattended from the medium's sample response
# file. Arguments go to qx7setup (see build/bin/qx7setup --help).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
image="${QX7_MACHINE_DIR:-build/machine-image}"
if [ $# -eq 0 ] && ! { [ -t 0 ] && [ -t 1 ]; }; then
  set -- -r build/medium/sample-server.rsp -p QX7SRV
fi
status=0
build/bin/qx7setup --machine "$image" "$@" || status=$?
build/bin/qx7machine info "$image"
if [ -f "$image/drives/C/WINNT/qx7.mif" ]; then
  echo
  echo "Status file C:\\WINNT\\qx7.mif:"
  grep 'VALUE' "$image/drives/C/WINNT/qx7.mif" || true
fi
exit "$status"
