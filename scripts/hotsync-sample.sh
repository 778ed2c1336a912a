#!/usr/bin/env bash
# Builds both presets, then loads KorvelConduit.dll in the test host under wine and
# prints what the conduit answers a HotSync host.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
jobs=$(nproc)
for preset in native windows; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
done

cd build/windows/bin
../wine-run.sh korvel-host.exe
