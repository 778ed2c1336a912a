#!/usr/bin/env bash
# Builds every preset and runs every test. Fails when a preset ran no test, or when
# the Windows build ran fewer unit tests than the native one.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
jobs=$(nproc)

for preset in native windows sanitize; do
    cmake --preset "$preset" -DKORVEL_WERROR=ON >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
done

# Unit tests that CTest knows of in a preset.
count_unit_tests() {
    ctest --test-dir "build/$1" -N -L '^unit$' | sed -n 's/^Total Tests: //p'
}

ctest --preset native -j "$jobs" --no-tests=error
ctest --preset sanitize -j "$jobs" --no-tests=error
# The dialog tests start their own virtual X display and wine prefix (a CTest fixture).
ctest --preset windows -j "$jobs" --no-tests=error

native_units=$(count_unit_tests native)
windows_units=$(count_unit_tests windows)
echo "Unit tests: native $native_units, windows $windows_units"
if [ "${native_units:-0}" -eq 0 ] || [ "${windows_units:-0}" -lt "$native_units" ]; then
    echo "error: the windows preset runs fewer unit tests than the native one" >&2
    exit 1
fi
