#!/bin/bash
# Times pelk.Filter in vspipe on the real frames (1920x1080 photographs with
# grain, bench/make-real-frames.sh) at diameters 16/16, threshold 0, output
# to /dev/null: on one VapourSynth thread and on one per core, side by side
# with pelk --raw on one thread (the engine's own time on the same pixels)
# and with the VapourSynth source alone (what reading the frames costs).
#
#   bash bench/vapoursynth-bench.sh [rounds]       (default: 3)
#
# Uses build/native (built when needed) and the VapourSynth of
# tools/build-vapoursynth.sh. Each round runs every case once, in turn, so a
# busy spell of the machine touches all of them alike.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rounds="${1:-3}"
loops=5  # the 12 frames are played this many times: 60 frames per run
config="Config(16, 16, 255, 0, 127, 0, 0, 0)"
cores="$(nproc)"

cd "$repo"
bash tools/build-vapoursynth.sh
if [ ! -f build/native/build.ninja ]; then
  cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build build/native --target pelk pelk_vapoursynth >/dev/null
bash bench/make-real-frames.sh build/real-frames

prefix="$repo/build/vapoursynth/install"
site=("$prefix"/lib/python3*/site-packages)
export PYTHONPATH="$repo/tests/vapoursynth:${site[0]}"
export LD_LIBRARY_PATH="$prefix/lib"
export VAPOURSYNTH_CONF_PATH=/dev/null
frames_dir="$repo/build/real-frames"
count=$(($(sed -n 's/^frames: //p' "$frames_dir/frames.txt") * loops))
plugin="$(ls "$repo"/dist/lib/vapoursynth/libpelk.so)"

now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.${2:-3}f\", $1 }"; }

# Seconds vspipe reports for writing the frames (after the script has run)
# with `threads` threads and `config` ("" for the source alone).
vspipe_seconds() {
  "$prefix/bin/vspipe" --arg "plugin=$plugin" --arg "frames=$frames_dir/grain.gbrp" \
    --arg width=1920 --arg height=1080 --arg "loops=$loops" --arg "threads=$1" \
    --arg "config=$2" bench/vapoursynth/filter_frames.vpy /dev/null 2>&1 |
    sed -n 's/^Output [0-9]* frames in \([0-9.]*\) seconds.*/\1/p'
}

# Wall seconds of pelk --raw on one thread over the same frames, from a pipe.
pelk_seconds() {
  local start
  start=$(now)
  for _ in $(seq "$loops"); do cat "$frames_dir/grain.bgr0"; done |
    dist/bin/pelk --quiet --threads 1 --config "$config" --raw 1920x1080 >/dev/null
  calc "$(now) - $start"
}

ms_per_frame() { calc "1000 * $1 / $count" 1; }

echo "machine: $cores cores, $(date -u '+%Y-%m-%d %H:%M UTC'); $count frames of 1920x1080, $config"
printf '%-6s %18s %18s %18s %18s %10s %10s\n' round "pelk 1 thread" "vspipe 1 thread" \
  "vspipe $cores threads" "source alone" "vs1/pelk" "vs1/vs$cores"
for round in $(seq "$rounds"); do
  pelk=$(pelk_seconds)
  one=$(vspipe_seconds 1 "$config")
  all=$(vspipe_seconds "$cores" "$config")
  source_only=$(vspipe_seconds 1 "")
  printf '%-6s %15s ms %15s ms %15s ms %15s ms %9.3fx %9.2fx\n' "$round" \
    "$(ms_per_frame "$pelk")" "$(ms_per_frame "$one")" "$(ms_per_frame "$all")" \
    "$(ms_per_frame "$source_only")" "$(calc "$one / $pelk")" "$(calc "$one / $all")"
done
echo "(ms per frame: vspipe as it reports its output time, pelk as wall time; vs1/pelk is"
echo " vspipe on one thread over pelk --raw on one thread, vs1/vs$cores how many times faster"
echo " all threads are than one)"
