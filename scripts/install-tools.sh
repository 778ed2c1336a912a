#!/usr/bin/env bash
# For a user who wants the tools alone: installs only what building them needs
# (setup.sh --tools-only), builds the native tools without the tests and benchmarks in
# build/tools, with the distribution's hardening flags (cmake/Hardening.cmake), makes the
# Debian package there and installs it with apt, so that
# korvel-export, korvel-handheld and korvel-hotsync run from anywhere.
# With --package-only the package is made but not installed.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --tools-only
jobs=$(nproc)
echo "== building the tools ($jobs jobs)"
cmake --preset native -B build/tools -DBUILD_TESTING=OFF -DKORVEL_BENCHMARKS=OFF -DKORVEL_HARDENING=ON >/dev/null
cmake --build build/tools -j "$jobs"
echo "== making the package"
rm -rf build/tools/package
(cd build/tools && cpack -G DEB >/dev/null)
deb=$(ls "$PWD"/build/tools/package/korvel-tools_*.deb)
echo "Made $deb"
if [ "${1:-}" = "--package-only" ]; then exit 0; fi

sudo=""
if [ "$(id -u)" != 0 ]; then sudo="sudo"; fi
echo "== installing it"
DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq "$deb" >/dev/null
echo "Installed: $(command -v korvel-export) $(command -v korvel-handheld) $(command -v korvel-hotsync)"
