#!/usr/bin/env bash
# Installs what the builds and tests need on a Debian machine; with --tools-only, only
# what building the Linux tools and their package needs (no wine, no LibreOffice, no
# sanitizers, no test libraries). Safe to run again: it installs only what is missing.
set -euo pipefail

# The tools: the compiler, the libraries they link, the manual pages, the package.
tools_packages=(
    cmake g++ make pkg-config
    nlohmann-json3-dev libcli11-dev libxlsxwriter-dev libhowardhinnant-date-dev
    help2man dpkg-dev
)
# Development: the tests, the Windows build under wine, the sanitizers, the readers the
# tests check files with, the package's lint.
development_packages=(
    git googletest libgtest-dev libgmock-dev libbenchmark-dev
    g++-mingw-w64-i686-posix binutils-mingw-w64-i686
    wine wine32:i386 xvfb xauth x11-apps imagemagick
    clang libclang-rt-14-dev valgrind time
    libreoffice-calc-nogui python3-openpyxl python3-pandas libpalm-perl poppler-utils
    lintian file util-linux
)

packages=("${tools_packages[@]}")
if [ "${1:-}" != "--tools-only" ]; then packages+=("${development_packages[@]}"); fi

sudo=""
if [ "$(id -u)" != 0 ]; then sudo="sudo"; fi

if [ "${1:-}" != "--tools-only" ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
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
    $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
    if [ "${#missing[@]}" -gt 0 ]; then
        DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}" >/dev/null
    fi
fi
