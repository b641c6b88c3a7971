#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-machine.sh
bash tools/build-all.sh

# The main job: draw the noisy test picture and filter it with pelk, once at
# the default settings and once in the debug view.
demo=dist/demo
mkdir -p "$demo"
dist/bin/make-test-picture "$demo/before.png"
dist/bin/pelk "$demo/before.png" "$demo/after.png"
dist/bin/pelk --debug "$demo/before.png" "$demo/debug.png"

echo
echo "Main job done:"
echo "  test picture:               $PWD/$demo/before.png"
echo "  filtered, default settings: $PWD/$demo/after.png"
echo "  debug view:                 $PWD/$demo/debug.png"
echo "  VirtualDub module, 32-bit:  $PWD/dist/plugins/Pelk.vdf (with Pelk.txt)"
echo "  VirtualDub module, 64-bit:  $PWD/dist/plugins64/Pelk.vdf (with Pelk.txt)"
