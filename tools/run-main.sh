#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-machine.sh
bash tools/build-all.sh
