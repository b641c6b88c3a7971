#!/bin/bash
# Times the filter, one thread, engine time only:
#  1. on the generated frames: the fast and the straightforward filter (the
#     pelk_bench table) and ffmpeg's median filter at radius 8;
#  2. on real frames (bench/make-real-frames.sh: camera photographs at
#     1920x1080, with Gaussian grain, with coarse grain and with uniform
#     grain), on each instruction set the processor has, side
#     by side with what a user would pick instead: ffmpeg's hqdn3d (default
#     parameters) and median=radius=8 on planar RGB, and OpenCV's medianBlur
#     with ksize 17 and 33 on BGR, in rounds (the fastest of each counts);
#     then the ratios against the targets, for each set;
#  3. the command-line tool: `pelk --raw` on one thread at the defaults over
#     40 of the Gaussian-grain frames, its run minus its bypass run (the
#     reading and writing both do) per frame, against the engine's time on
#     the same frames, in rounds side by side.
# ffmpeg's engine time is its run minus its pass-through run on the same
# frames; OpenCV's is the time of the medianBlur calls alone.
#
#   bash bench/run-bench.sh [build directory]      (default: build/bench)
#
# Extra pelk_bench options can be passed in PELK_BENCH_ARGS, the number of
# rounds on the real frames in PELK_BENCH_ROUNDS (default 3), the real sets
# in PELK_BENCH_SETS (default all three: grain coarse-grain uniform-grain).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$repo/build/bench}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELK_WRITE_DIST=OFF \
    -DPELK_BENCH=ON >/dev/null
fi
ninja -C "$build" pelk_bench pelk >/dev/null
bench="$build/bench/pelk_bench"
real="$build/real-frames"
bash "$repo/bench/make-real-frames.sh" "$real"
real_count="$(sed -n 's/^frames: //p' "$real/frames.txt")"

echo "machine: $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg)"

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

# The real sets, the default (Gaussian grain) first; PELK_BENCH_SETS picks some.
sets="${PELK_BENCH_SETS:-$(sed -n 's/^sets: //p' "$real/frames.txt")}"
echo
echo "== Real frames: $real_count photographs, 1920x1080, with grain: $sets =="
# One round: for each set, the other programs, then Pelk on each path.
# Rounds repeat (PELK_BENCH_ROUNDS, default 3) and the fastest time of each
# counts, so a burst of other work on this shared machine rarely decides a
# ratio.
competitors() {
  local set=$1
  for filter in hqdn3d median=radius=8 null; do
    echo "$set ffmpeg ${filter%%=*} $(ffmpeg_seconds "$real/$set.gbrp" 1 "$filter")"
  done
  for ksize in 17 33; do
    echo "$set opencv $(/usr/bin/python3 "$repo/bench/opencv_median.py" "$ksize" "$real/$set"-[0-9]*.png)"
  done
}
paths="avx2 sse2 portable"
: >"$work/rounds.txt"
for round in $(seq "${PELK_BENCH_ROUNDS:-3}"); do
  for set in $sets; do
    competitors "$set" >>"$work/rounds.txt"
    for path in $paths; do
      PELK_SIMD=$path "$bench" --frames="$real/$set.bgr0" --benchmark_filter='^fast/' ${PELK_BENCH_ARGS:-} \
        >"$work/real-$path.txt"
      echo "round $round, $set, $(grep '^frames:' "$work/real-$path.txt")"
      # Only the paths this processor has: a path it lacks runs another.
      grep -q "path: $path" "$work/real-$path.txt" || continue
      sed -n "s/^fast_ms_case\([0-9]*\) /$set pelk $path \1 /p" "$work/real-$path.txt" >>"$work/rounds.txt"
    done
  done
done

# For each set: Pelk's cases on each path, the other programs, the ratios
# against the targets (which are set for the first set, Gaussian grain).
awk -v frames="$real_count" -v sets="$sets" '
  function least(table, key, value) { if (!(key in table) || value + 0 < table[key]) table[key] = value + 0 }
  $2 == "pelk" { least(pelk, $1 SUBSEP $3 SUBSEP $4, $5); if (!($3 in seen)) { seen[$3] = 1; order[++paths] = $3 } }
  $2 == "ffmpeg" { least(run, $1 SUBSEP $3, $4) }
  $2 == "opencv" { least(cv, $1 SUBSEP "k" $4, $5) }
  END {
    setCount = split(sets, setNames, " ")
    split("defaults|8/8 threshold 0|16/16 threshold 0|32/32 threshold 0|debug at defaults", cases, "|")
    for (n = 1; n <= setCount; ++n) {
      set = setNames[n]
      hq = (run[set, "hqdn3d"] - run[set, "null"]) * 1000 / frames
      med = (run[set, "median"] - run[set, "null"]) * 1000 / frames
      printf "\n-- %s --\n%-34s", set, "Pelk ms/frame, one thread"
      for (p = 1; p <= paths; ++p) printf " %10s", order[p]
      printf "\n"
      for (c = 1; c <= 5; ++c) {
        printf "%-34s", "case " c " " cases[c]
        for (p = 1; p <= paths; ++p) printf " %10.1f", pelk[set, order[p], c]
        printf "\n"
      }
      printf "ffmpeg hqdn3d (defaults), gbrp, 1 thread:   %7.1f ms/frame\n", hq
      printf "ffmpeg median=radius=8, gbrp, 1 thread:     %7.1f ms/frame\n", med
      printf "OpenCV medianBlur ksize 17, BGR, 1 thread:  %7.1f ms/frame\n", cv[set, "k17"]
      printf "OpenCV medianBlur ksize 33, BGR, 1 thread:  %7.1f ms/frame\n", cv[set, "k33"]
      best = order[1]
      printf "Ratios on the %s path (how many times faster Pelk is):\n", best
      check("defaults vs ffmpeg hqdn3d", hq / pelk[set, best, 1], 3)
      check("16/16 vs OpenCV medianBlur 17", cv[set, "k17"] / pelk[set, best, 3], 1.5)
      check("16/16 vs ffmpeg median radius 8", med / pelk[set, best, 3], 3)
      check("32/32 vs OpenCV medianBlur 33", cv[set, "k33"] / pelk[set, best, 4], 1)
    }
  }
  function check(what, ratio, target) {
    printf "  %-34s %5.2fx  (target >= %gx: %s)\n", what, ratio, target, (ratio >= target ? "met" : "MISSED")
  }' "$work/rounds.txt"

# pelk --raw on one thread at the defaults: the frames, 40 of them cycling
# through the set, from a file to /dev/null, timed by the shell's clock; the
# bypass run reads and writes the same, so run minus bypass is what filtering
# costs the tool per frame, set beside the engine's time in the same round.
first_set="${sets%% *}"
raw_frames=40
frame_bytes=$((1920 * 1080 * 4))
: >"$work/raw.bgr0"
for _ in $(seq $(((raw_frames + real_count - 1) / real_count))); do cat "$real/$first_set.bgr0" >>"$work/raw.bgr0"; done
truncate -s $((raw_frames * frame_bytes)) "$work/raw.bgr0"
raw_seconds() {
  local start end
  start=$(date +%s%N)
  "$build/cli/pelk" --raw 1920x1080 --threads 1 --quiet "$@" <"$work/raw.bgr0" >/dev/null
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.4f", ns / 1e9 }'
}
: >"$work/raw-rounds.txt"
for round in $(seq "${PELK_BENCH_ROUNDS:-3}"); do
  echo "raw run $(raw_seconds)" >>"$work/raw-rounds.txt"
  echo "raw bypass $(raw_seconds --bypass)" >>"$work/raw-rounds.txt"
  "$bench" --frames="$work/raw.bgr0" --benchmark_filter='^fast/case1/' ${PELK_BENCH_ARGS:-} |
    sed -n 's/^fast_ms_case1 /engine /p' >>"$work/raw-rounds.txt"
done
awk -v frames=$raw_frames -v set="$first_set" '
  function least(key, value) { if (!(key in best) || value + 0 < best[key]) best[key] = value + 0 }
  $1 == "raw" { least($2, $3) }
  $1 == "engine" { least("engine", $2) }
  END {
    tool = (best["run"] - best["bypass"]) * 1000 / frames
    printf "\n== pelk --raw, defaults, one thread, %d %s frames ==\n", frames, set
    printf "run %.3f s, bypass %.3f s: %.1f ms/frame for filtering; engine %.1f ms/frame\n",
      best["run"], best["bypass"], tool, best["engine"]
    ratio = tool / best["engine"]
    printf "  %-34s %5.2fx  (target <= 1.2x: %s)\n", "pelk --raw against the engine", ratio,
      (ratio <= 1.2 ? "met" : "MISSED")
  }' "$work/raw-rounds.txt"
# The machine is shared: the load at the end, beside the one at the start, says how quiet the run was.
echo
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
