#!/bin/sh
# Stores the demonstration's picture at t = 0 as the new golden image, after
# a change that is meant to alter it. Look at the picture before committing.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
"$build/bin/velmora-capture" --time 0 --out "$root/tests/demo/golden/demonstration_t0.png" >/dev/null
echo "wrote $root/tests/demo/golden/demonstration_t0.png"
