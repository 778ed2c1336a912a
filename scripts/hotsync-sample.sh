#!/usr/bin/env bash
# The main job: builds both presets, then runs one HotSync of the bundled sample
# handheld and prints where the spreadsheet and the backup went. Extra arguments go
# to korvel-hotsync (for example --user-dir DIR).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
jobs=$(nproc)
for preset in native windows; do
    echo "== configuring the $preset preset"
    cmake --preset "$preset" >/dev/null
    echo "== building the $preset preset ($jobs jobs)"
    cmake --build --preset "$preset" -j "$jobs"
done

echo "== one HotSync of the bundled sample"
exec build/native/bin/korvel-hotsync "$@"
