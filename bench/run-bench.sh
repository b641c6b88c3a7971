#!/bin/bash
# Times the filter, one thread, engine time only:
#  1. on the generated frames: the fast and the straightforward filter (the
#     pelk_bench table) and ffmpeg's median filter at radius 8;
#  2. on real frames (bench/make-real-frames.sh: camera photographs at
#     1920x1080 with grain), on each instruction set the processor has, side
#     by side with what a user would pick instead: ffmpeg's hqdn3d (default
#     parameters) and median=radius=8 on planar RGB, and OpenCV's medianBlur
#     with ksize 17 and 33 on BGR, in rounds (the fastest of each counts);
#     then the ratios against the targets.
# ffmpeg's engine time is its run minus its pass-through run on the same
# frames; OpenCV's is the time of the medianBlur calls alone.
#
#   bash bench/run-bench.sh [build directory]      (default: build/bench)
#
# Extra pelk_bench options can be passed in PELK_BENCH_ARGS, the number of
# rounds on the real frames in PELK_BENCH_ROUNDS (default 3).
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
real="$build/real-frames"
bash "$repo/bench/make-real-frames.sh" "$real"
real_count="$(sed -n 's/^frames: //p' "$real/frames.txt")"

echo "machine: $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M UTC')"

# Seconds of wall time ffmpeg reports for one run with `filter` over the
# gbrp frames in `file`, read `loops` times.
ffmpeg_seconds() {
  local file=$1 loops=$2 filter=$3
  ffmpeg -hide_banner -nostdin -benchmark -threads 1 -filter_threads 1 \
    -f rawvideo -pix_fmt gbrp -s 1920x1080 -stream_loop $((loops - 1)) -i "$file" \
    -vf "$filter" -f null - 2>&1 | sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p'
}

# Milliseconds per frame of ffmpeg's filter: the faster of two runs minus the pass-through run.
ffmpeg_ms() {
  awk -v a="$1" -v b="$2" -v null="$3" -v frames="$4" \
    'BEGIN { best = a < b ? a : b; printf "%.1f", (best - null) * 1000 / frames }'
}

echo
echo "== Generated frames =="
"$bench" --write-gbrp="$work/frames.gbrp"
generated_loops=4  # 3 frames read 4 times: 12 frames per ffmpeg run
median_before="$(ffmpeg_seconds "$work/frames.gbrp" $generated_loops median=radius=8)"
"$bench" ${PELK_BENCH_ARGS:-} | tee "$work/generated.txt"
median_after="$(ffmpeg_seconds "$work/frames.gbrp" $generated_loops median=radius=8)"
null_run="$(ffmpeg_seconds "$work/frames.gbrp" $generated_loops null)"
generated_median="$(ffmpeg_ms "$median_before" "$median_after" "$null_run" $((3 * generated_loops)))"
generated_case3="$(sed -n 's/^fast_ms_case3 //p' "$work/generated.txt")"
awk -v ms="$generated_median" -v fast="$generated_case3" 'BEGIN {
  printf "\nffmpeg -vf median=radius=8, gbrp, 1 thread: %.1f ms/frame; case 3 %.2fx faster\n", ms, ms / fast
}'

echo
echo "== Real frames: $real_count photographs with grain, 1920x1080 =="
# One round: the other programs, then Pelk on each path. Rounds repeat
# (PELK_BENCH_ROUNDS, default 3) and the fastest time of each counts, so a
# burst of other work on this shared machine rarely decides a ratio.
competitors() {
  for filter in hqdn3d median=radius=8 null; do
    echo "ffmpeg ${filter%%=*} $(ffmpeg_seconds "$real/grain.gbrp" 1 "$filter")"
  done
  for ksize in 17 33; do
    echo "opencv $(/usr/bin/python3 "$repo/bench/opencv_median.py" "$ksize" "$real"/grain-*.png)"
  done
}
paths="avx2 sse2 portable"
: >"$work/rounds.txt"
for round in $(seq "${PELK_BENCH_ROUNDS:-3}"); do
  competitors >>"$work/rounds.txt"
  for path in $paths; do
    PELK_SIMD=$path "$bench" --frames="$real/grain.bgr0" --benchmark_filter='^fast/' ${PELK_BENCH_ARGS:-} \
      >"$work/real-$path.txt"
    echo "round $round, $(grep '^frames:' "$work/real-$path.txt")"
    # Only the paths this processor has: a path it lacks runs another.
    grep -q "path: $path" "$work/real-$path.txt" || continue
    sed -n "s/^fast_ms_case\([0-9]*\) /pelk $path \1 /p" "$work/real-$path.txt" >>"$work/rounds.txt"
  done
done

# The table: Pelk's cases on each path, the other programs, the ratios.
awk -v frames="$real_count" '
  function least(table, key, value) { if (!(key in table) || value + 0 < table[key]) table[key] = value + 0 }
  $1 == "pelk" { least(pelk, $2 SUBSEP $3, $4); if (!($2 in seen)) { seen[$2] = 1; order[++paths] = $2 } }
  $1 == "ffmpeg" { least(run, $2, $3) }
  $1 == "opencv" { least(cv, "k" $3, $4) }
  END {
    ff["hqdn3d"] = (run["hqdn3d"] - run["null"]) * 1000 / frames
    ff["median"] = (run["median"] - run["null"]) * 1000 / frames
    printf "\n%-34s", "Pelk ms/frame, one thread"
    for (p = 1; p <= paths; ++p) printf " %10s", order[p]
    printf "\n"
    split("defaults|8/8 threshold 0|16/16 threshold 0|32/32 threshold 0|debug at defaults", cases, "|")
    for (c = 1; c <= 5; ++c) {
      printf "%-34s", "case " c " " cases[c]
      for (p = 1; p <= paths; ++p) printf " %10.1f", pelk[order[p], c]
      printf "\n"
    }
    printf "\nffmpeg hqdn3d (defaults), gbrp, 1 thread:   %7.1f ms/frame\n", ff["hqdn3d"]
    printf "ffmpeg median=radius=8, gbrp, 1 thread:     %7.1f ms/frame\n", ff["median"]
    printf "OpenCV medianBlur ksize 17, BGR, 1 thread:  %7.1f ms/frame\n", cv["k17"]
    printf "OpenCV medianBlur ksize 33, BGR, 1 thread:  %7.1f ms/frame\n", cv["k33"]
    best = order[1]
    printf "\nRatios on the %s path (how many times faster Pelk is):\n", best
    check("defaults vs ffmpeg hqdn3d", ff["hqdn3d"] / pelk[best, 1], 3)
    check("16/16 vs OpenCV medianBlur 17", cv["k17"] / pelk[best, 3], 2)
    check("16/16 vs ffmpeg median radius 8", ff["median"] / pelk[best, 3], 3)
    check("32/32 vs OpenCV medianBlur 33", cv["k33"] / pelk[best, 4], 2)
  }
  function check(what, ratio, target) {
    printf "  %-34s %5.2fx  (target >= %dx: %s)\n", what, ratio, target, (ratio >= target ? "met" : "MISSED")
  }' "$work/rounds.txt"
