#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need (strace: the kill test).
# clang-14, which scripts/fuzz.sh uses, is left out: it is large (apt-get install clang-14).
# As root it runs apt-get; otherwise it prints the command to run with sudo and fails.
set -euo pipefail
packages=(build-essential cmake pkg-config libhivex-dev libhivex-bin libwin-hivex-perl
          libnewt-dev libgtest-dev libgmock-dev tmux liblnk-utils strace)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
else
  echo "These packages are missing: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
