#!/usr/bin/env bash
# Installs the Debian packages the build and the suite need, when any is missing. llvm-14 brings
# llvm-symbolizer-14, which turns the sanitizers' stack traces into file names and lines.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev liblapack-dev
  libglfw3-dev libglew-dev libglu1-mesa-dev libgl1-mesa-dri
  xvfb xauth xdotool imagemagick x11-apps x11-utils libx11-dev
  libimgui-dev libstb-dev
  clang libclang-rt-14-dev libomp-14-dev
  llvm-14
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
