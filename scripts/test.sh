#!/bin/sh
# Installs what is missing, builds, and runs the whole test suite.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

jobs=$(nproc 2>/dev/null || echo 4)
if [ "$jobs" -gt 8 ]; then
    jobs=8
fi
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"
