#!/usr/bin/env bash
# Installs the Debian packages the build needs, and only those that are missing.
# Quiet when everything is already there; uses sudo only when not root.
set -euo pipefail

packages=(
  build-essential python3 cmake ninja-build pkg-config ccache clang-14 libclang-rt-14-dev
  nlohmann-json3-dev libcurl4-openssl-dev libcpp-httplib-dev
  libplist-dev libplist++-dev libplist-utils libicu-dev libfreetype-dev
  fonts-dejavu-core fonts-noto-core fonts-wqy-microhei
  libfmt-dev libssl-dev libboost-dev libglm-dev libcli11-dev
  libharfbuzz-dev fonts-noto-cjk libsdl2-dev libsdl2-image-dev libsdl2-mixer-dev libpng-dev xvfb xauth
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev ffmpeg libzip-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  python3-matplotlib python3-distributed strace
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing missing packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
