#!/bin/bash
# Times the fast and the straightforward filter on 1920x1080 frames (the
# pelk_bench table), then ffmpeg's median filter at radius 8 on the same
# frames in planar RGB on one thread, and prints how many times faster the
# fast filter is than ffmpeg for case 3 (diameters 16/16, threshold 0).
#
#   bash bench/run-bench.sh [build directory]      (default: build/bench)
#
# Extra pelk_bench options can be passed in PELK_BENCH_ARGS.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$repo/build/bench}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELK_WRITE_DIST=OFF \
    -DPELK_BENCH=ON >/dev/null
fi
ninja -C "$build" pelk_bench >/dev/null
bench="$build/bench/pelk_bench"

echo "machine: $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M UTC')"
"$bench" --write-gbrp="$work/frames.gbrp"
frames_in_file=3
loops=4  # the file is read this many times: 12 frames per ffmpeg run

# Seconds of wall time ffmpeg reports for one run over the frames with `filter`.
ffmpeg_seconds() {
  ffmpeg -hide_banner -nostdin -benchmark -threads 1 -filter_threads 1 \
    -f rawvideo -pix_fmt gbrp -s 1920x1080 -stream_loop $((loops - 1)) -i "$work/frames.gbrp" \
    -vf "$1" -f null - 2>&1 | sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p'
}

# ffmpeg before and after our run; the faster of the two counts, as with
# the benchmark's own repetitions.
median_before="$(ffmpeg_seconds median=radius=8)"
"$bench" ${PELK_BENCH_ARGS:-} | tee "$work/bench.txt"
median_after="$(ffmpeg_seconds median=radius=8)"
null_run="$(ffmpeg_seconds null)"

fast_case3="$(sed -n 's/^fast_ms_case3 //p' "$work/bench.txt")"
awk -v before="$median_before" -v after="$median_after" -v null="$null_run" \
    -v frames=$((frames_in_file * loops)) -v fast="$fast_case3" 'BEGIN {
  best = before < after ? before : after
  ms = (best - null) * 1000 / frames
  printf "\nffmpeg -vf median=radius=8, gbrp, 1 thread: %.1f ms/frame (runs %.1f and %.1f ms, reading alone %.1f ms)\n",
         ms, (before - null) * 1000 / frames, (after - null) * 1000 / frames, null * 1000 / frames
  if (fast > 0) {
    ratio = ms / fast
    printf "case 3 fast: %.1f ms/frame -> %.2fx faster than ffmpeg median radius 8 (target >= 1.5x: %s)\n",
           fast, ratio, (ratio >= 1.5 ? "met" : "MISSED")
  }
}'
