#!/usr/bin/env bash
# Installs what the builds and tests need on a Debian machine. Safe to run again:
# it installs only what is missing.
set -euo pipefail

packages=(
    cmake g++ make git pkg-config
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    nlohmann-json3-dev libcli11-dev libxlsxwriter-dev libhowardhinnant-date-dev
    g++-mingw-w64-i686-posix binutils-mingw-w64-i686
    wine wine32:i386 xvfb xauth x11-apps imagemagick
    clang libclang-rt-14-dev valgrind time
    libreoffice-calc-nogui python3-openpyxl libpalm-perl poppler-utils
)

sudo=""
if [ "$(id -u)" != 0 ]; then sudo="sudo"; fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
    need_update=1
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ "${#missing[@]}" -gt 0 ] || [ -n "${need_update:-}" ]; then
    echo "Installing: ${missing[*]:-(package lists only)}"
    $sudo apt-get update -qq
    if [ "${#missing[@]}" -gt 0 ]; then
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
    fi
fi
