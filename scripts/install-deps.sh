#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Varnowlet needs.
# Idempotent: packages already present are left alone.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config xz-utils ca-certificates
  # Linux program and tests
  libimgui-dev libglfw3-dev libgl-dev nlohmann-json3-dev libgtest-dev
  # case tables and their tests (the Unicode Character Database)
  unicode-data
  # virtual display for the program under CI
  xvfb xauth x11-utils xdotool imagemagick
  # the idle benchmark's frame counter (X damage events)
  libxdamage-dev
  # the three font families of the window on Linux (display, body, mono)
  fonts-opendin fonts-open-sans fonts-dejavu-core
  # fallback faces per code point: Greek, Cyrillic and signs (DejaVu), Chinese, Japanese, Korean
  fonts-noto-cjk
  # Windows target
  g++-mingw-w64-x86-64-posix
  # running the Windows executables
  wine wine64 libxi6 libxcursor1 libxcomposite1 libxinerama1 fonts-wine
  # tidy code
  clang-format
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
