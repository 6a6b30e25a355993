#!/usr/bin/env bash
# Installs what building and testing tramlo needs on a Debian machine, quietly,
# skipping whatever is already there. Run as root (or with sudo available).
set -euo pipefail

packages=(
    cmake ninja-build g++ clang clang-14 libclang-rt-14-dev pkg-config git python3 patch
    juce-modules-source juce-modules-source-data
    libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev libxrandr-dev libxinerama-dev
    libxcursor-dev libxrender-dev libxcomposite-dev
    libflac-dev libvorbis-dev libogg-dev zlib1g-dev libpng-dev libjpeg-dev libfftw3-dev libexpat1-dev
    libgtest-dev libgmock-dev libbenchmark-dev libzita-convolver-dev
    xvfb xauth openbox xdotool imagemagick x11-utils x11-xserver-utils locales
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

# npm fetches the fonts; a machine may carry Node.js from elsewhere.
if ! command -v npm >/dev/null 2>&1; then
    missing+=(nodejs npm)
fi

if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    sudo=""
    if [ "$(id -u)" != 0 ]; then sudo=sudo; fi
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq >/dev/null
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
