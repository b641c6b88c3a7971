#!/bin/bash
# Times pelk.Filter in vspipe on the real frames (1920x1080 photographs with
# grain, bench/make-real-frames.sh) at diameters 16/16, threshold 0, output
# to /dev/null: on one VapourSynth thread and on one per core, side by side
# with pelk --raw on one thread (the engine's own time on the same pixels)
# and on one per core (how far this machine lets the engine scale right now),
# and with the VapourSynth source alone (what reading the frames costs).
#
#   bash bench/vapoursynth-bench.sh [rounds]       (default: 3)
#
# Uses build/native (built when needed) and the VapourSynth of
# scripts/build-vapoursynth.sh. Each round runs every case once, in turn, so a
# busy spell of the machine touches all of them alike.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rounds="${1:-3}"
loops=5  # the 12 frames are played this many times: 60 frames per run
config="Config(16, 16, 255, 0, 127, 0, 0, 0)"
cores="$(nproc)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cd "$repo"
bash scripts/build-vapoursynth.sh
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
export PYTHONDONTWRITEBYTECODE=1
frames_dir="$repo/build/real-frames"
count=$(($(sed -n 's/^frames: //p' "$frames_dir/frames.txt") * loops))
plugin="$(ls "$repo"/dist/lib/vapoursynth/libpelk.so)"

now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.${2:-3}f\", $1 }"; }

# "OUTPUT CPU": the seconds vspipe reports for writing the frames (after the
# script has run) with `threads` threads and `config` ("" for the source
# alone), and the processor seconds it used in all, script included.
vspipe_seconds() {
  "$prefix/bin/vspipe" --arg "plugin=$plugin" --arg "frames=$frames_dir/grain.gbrp" \
    --arg width=1920 --arg height=1080 --arg "loops=$loops" --arg "threads=$1" \
    --arg "config=$2" bench/vapoursynth/filter_frames.vpy /dev/null 2>"$work/vspipe.txt"
  # The second line of `times` is the user and system time of this shell's
  # children, here vspipe alone; written to a file, as a pipe would fork it away.
  times >"$work/times.txt"
  echo "$(sed -n 's/^Output [0-9]* frames in \([0-9.]*\) seconds.*/\1/p' "$work/vspipe.txt")" \
    "$(tail -n 1 "$work/times.txt" | awk '{ split($1, u, /[ms]/); split($2, s, /[ms]/)
      printf "%.3f", u[1] * 60 + u[2] + s[1] * 60 + s[2] }')"
}

# Wall seconds of pelk --raw on `threads` threads over the same frames, from a pipe.
pelk_seconds() {
  local start
  start=$(now)
  for _ in $(seq "$loops"); do cat "$frames_dir/grain.bgr0"; done |
    dist/bin/pelk --quiet --threads "$1" --config "$config" --raw 1920x1080 >/dev/null
  calc "$(now) - $start"
}

ms_per_frame() { calc "1000 * $1 / $count" 1; }

echo "machine: $cores cores, $(date -u '+%Y-%m-%d %H:%M UTC'); $count frames of 1920x1080, $config"
print_row() {
  printf '%-5s %9s %9s %9s %9s %9s %8sx %8sx %8sx %8s\n' "$1" \
    "$(ms_per_frame "$2")" "$(ms_per_frame "$3")" "$(ms_per_frame "$4")" \
    "$(ms_per_frame "$5")" "$(ms_per_frame "$6")" "$(calc "$3 / $2")" \
    "$(calc "$3 / $5" 2)" "$(calc "$2 / $4" 2)" "$7"
}
least() { calc "$1 < $2 ? $1 : $2"; }

printf '%-5s %9s %9s %9s %9s %9s %9s %9s %9s %8s\n' round pelk-1 vs-1 "pelk-$cores" \
  "vs-$cores" source vs1/pelk1 "vs1/vs$cores" "p1/p$cores" "busy-$cores"
best=()
for round in $(seq "$rounds"); do
  read -r all all_cpu < <(vspipe_seconds "$cores" "$config")
  times=("$(pelk_seconds 1)" "$(vspipe_seconds 1 "$config" | cut -d' ' -f1)"
         "$(pelk_seconds "$cores")" "$all" "$(vspipe_seconds 1 "" | cut -d' ' -f1)")
  print_row "$round" "${times[@]}" "$(calc "$all_cpu / $all" 1)"
  for k in "${!times[@]}"; do best[k]=$(least "${best[k]:-${times[k]}}" "${times[k]}"); done
done
# The least disturbed run of each case: on this shared machine other work only slows a run.
print_row best "${best[@]}" ""
echo "Milliseconds per frame: pelk-N is pelk --raw on N threads (wall time), vs-N vspipe with"
echo "core.num_threads = N (the output time it reports), source the VapourSynth source alone."
echo "vs1/pelk1: vspipe over pelk on one thread; vs1/vs$cores and p1/p$cores: how many times"
echo "faster all threads are than one, in vspipe and in pelk; busy-$cores: processor seconds"
echo "over output seconds of vs-$cores, the cores it kept busy (at most $cores; fewer when other"
echo "work holds the machine)."
