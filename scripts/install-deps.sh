#!/usr/bin/env bash
# Installs the Debian packages that are missing, in two sets:
#   scripts/install-deps.sh viewer   what building and running the window needs (make run)
#   scripts/install-deps.sh          everything: the window, the tools, the suite with its virtual X
#                                    server, the sweep's plot, the benchmarks, the sanitizers, the
#                                    fuzzers and the Python module with its tests
# llvm-14 brings llvm-symbolizer-14, which turns the sanitizers' stack traces into file names and lines.
set -euo pipefail

viewer_packages=(
  build-essential cmake pkg-config
  liblapack-dev
  libglfw3-dev libglew-dev libglu1-mesa-dev libgl1-mesa-dri
  libimgui-dev libstb-dev
  libtomlplusplus-dev nlohmann-json3-dev
)
other_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  python3-matplotlib python3-numpy
  python3-dev pybind11-dev python3-pybind11 python3-pytest python3-venv python3-setuptools python3-wheel
  python3-dask python3-distributed python3-meshio
  xvfb xauth xdotool imagemagick x11-apps x11-utils libx11-dev
  clang libclang-rt-14-dev libomp-14-dev
  llvm-14
)

case "${1:-all}" in
viewer) packages=("${viewer_packages[@]}") ;;
all) packages=("${viewer_packages[@]}" "${other_packages[@]}") ;;
*)
  echo "usage: $0 [viewer]" >&2
  exit 2
  ;;
esac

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
