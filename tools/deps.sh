#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need,
# when any is missing. Run as root.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev
  libgtest-dev googletest
  qt6-base-dev libgl-dev fonts-liberation2
  xvfb xauth x11-utils xdotool
  libx11-dev libxrandr-dev
  btrfs-progs dosfstools acl fusefat e2fsprogs locales bindfs ntfs-3g
  g++-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix xz-utils zip
  wine wine64 fonts-dejavu-core python3
  nlohmann-json3-dev libyaml-cpp-dev libsqlite3-dev
  patchelf help2man lintian mmdebstrap desktop-file-utils dpkg-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
