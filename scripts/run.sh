#!/bin/sh
# Installs what is missing, builds, and runs velmora from build/bin/ (its
# shaders and images live there). Hold Escape, in the window or on the
# console, to end it.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cd "$root/build/bin"
exec ./velmora
