#!/bin/bash
# Times Pelk() in AviSynth+ on the real frames (1920x1080 photographs with
# grain, bench/make-real-frames.sh) at diameters 16/16, threshold 0: on one
# thread and behind Prefetch(one per core), side by side with pelk --raw on
# one thread and on one per core, with the engine alone on one thread,
# and with the AviSynth+ source alone (what serving the frames costs).
#
#   bash bench/avisynth-bench.sh [rounds] [set ...]
#
# Rounds default to 3; the sets of bench/make-real-frames.sh to time on (each
# one table) to grain and coarse-grain.
#
# Uses build/native (built when needed) and the AviSynth+ of
# scripts/build-avisynth.sh. Each round runs every case once, in turn, so a
# busy spell of the machine touches all of them alike.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rounds="${1:-3}"
shift $(($# > 0 ? 1 : 0))
sets=("$@")
[ ${#sets[@]} -gt 0 ] || sets=(grain coarse-grain)
loops=5  # the 12 frames are played this many times: 60 frames per run
config="Config(16, 16, 255, 0, 127, 0, 0, 0)"
cores="$(nproc)"

cd "$repo"
bash scripts/build-avisynth.sh
if [ ! -f build/native/build.ninja ]; then
  cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake build/native >/dev/null
cmake --build build/native --target pelk pelk_avisynth avisynth_bench >/dev/null
bash bench/make-real-frames.sh build/real-frames

frames_dir="$repo/build/real-frames"
count=$(($(sed -n 's/^frames: //p' "$frames_dir/frames.txt") * loops))
bench=build/native/bench/avisynth/avisynth_bench

now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.${2:-3}f\", $1 }"; }

# Seconds for all frames through AviSynth+ on `threads` threads with `config`
# ("" for the source alone).
avs_seconds() {
  if [ -n "$2" ]; then
    "$bench" "$frames_dir/$set.bgr0" 1920x1080 "$loops" "$1" "$2"
  else
    "$bench" "$frames_dir/$set.bgr0" 1920x1080 "$loops" "$1"
  fi
}

# Wall seconds of pelk --raw on `threads` threads over the same frames, from a pipe.
pelk_seconds() {
  local start
  start=$(now)
  for _ in $(seq "$loops"); do cat "$frames_dir/$set.bgr0"; done |
    dist/bin/pelk --quiet --threads "$1" --config "$config" --raw 1920x1080 >/dev/null
  calc "$(now) - $start"
}

ms_per_frame() { calc "1000 * $1 / $count" 1; }

# Columns: pelk-1 avs-1 engine-1 pelk-N avs-N source, then the ratios.
print_row() {
  printf '%-5s %9s %9s %9s %9s %9s %9s %9sx %9sx %9sx %9sx\n' "$1" \
    "$(ms_per_frame "$2")" "$(ms_per_frame "$3")" "$(ms_per_frame "$4")" \
    "$(ms_per_frame "$5")" "$(ms_per_frame "$6")" "$(ms_per_frame "$7")" \
    "$(calc "$3 / $2")" "$(calc "$3 / $4")" "$(calc "$3 / $6" 2)" "$(calc "$6 / $5" 2)"
}
least() { calc "$1 < $2 ? $1 : $2"; }

for set in "${sets[@]}"; do
  [ -f "$frames_dir/$set.bgr0" ] || { echo "avisynth-bench: no set $set in $frames_dir" >&2; exit 1; }
  echo "set $set; machine: $cores cores, $(date -u '+%Y-%m-%d %H:%M UTC'), load" \
    "$(cut -d' ' -f1-3 /proc/loadavg); $count frames of 1920x1080, $config"
  printf '%-5s %9s %9s %9s %9s %9s %9s %10s %10s %10s %10s\n' round pelk-1 avs-1 engine-1 \
    "pelk-$cores" "avs-$cores" source avs1/pelk1 avs1/eng1 "avs1/avs$cores" "avs$cores/p$cores"
  best=()
  for round in $(seq "$rounds"); do
    times=("$(pelk_seconds 1)" "$(avs_seconds 1 "$config")" "$(avs_seconds engine "$config")"
           "$(pelk_seconds "$cores")" "$(avs_seconds "$cores" "$config")" "$(avs_seconds 1 "")")
    print_row "$round" "${times[@]}"
    for k in "${!times[@]}"; do best[k]=$(least "${best[k]:-${times[k]}}" "${times[k]}"); done
  done
  # The least disturbed run of each case: on this shared machine other work only slows a run.
  print_row best "${best[@]}"
done
echo "Milliseconds per frame: pelk-N is pelk --raw on N threads (wall time, frames through"
echo "pipes), avs-N the frames pulled in order from AviSynth+ on one thread (N = 1) or behind"
echo "Prefetch(N), engine-1 the engine's FilterFrame alone on one thread on the same frames in"
echo "memory, source the AviSynth+ source alone. avs1/pelk1: AviSynth+ over pelk on one thread;"
echo "avs1/eng1: AviSynth+ over the bare engine; avs1/avs$cores: how many times faster"
echo "Prefetch($cores) is than one thread; avs$cores/p$cores: AviSynth+ over pelk on all threads."
