#!/usr/bin/env bash
# unpack-package.sh BUILD WORK VERSION
#
# Builds the package with cpack from BUILD into WORK/out and unpacks it with dpkg-deb -x
# into WORK/root, once, for every test that runs the tools as the package installs them.
set -euo pipefail
build=$1 work=$2 version=$3
fail() { echo "FAILED: $*"; exit 1; }
rm -rf "$work"
mkdir -p "$work"

cpack -G DEB -B "$work/out" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
    fail "cpack: $(tail -5 "$work/cpack.log")"
deb=$(ls "$work"/out/korvel-tools_*.deb)
[ "$(basename "$deb")" = "korvel-tools_${version}_amd64.deb" ] || fail "the package is named $(basename "$deb")"
dpkg-deb -x "$deb" "$work/root"
echo "the package: built and unpacked into $work/root"
