#!/usr/bin/env bash
# Installs, on Debian 12 as root, whatever the build and the tests need and is
# not installed yet. Run with --no-test-tools to skip what only tests need.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang pkg-config
  libx11-dev libxtst-dev libgl-dev libfreetype-dev libfontconfig-dev libasound2-dev
  fonts-dejavu-core
)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev libmpfr-dev
  xvfb xauth libgl1-mesa-dri mesa-utils xdotool clang-format-14
  g++-mingw-w64-x86-64-posix wine wine64
)
if [[ "${1:-}" != "--no-test-tools" ]]; then
  packages+=("${test_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  # Recommended packages come too: wine finds OpenGL, XRandR and the other X
  # libraries of its display driver among them.
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi
