#!/bin/bash
# Times the filter at the settings users run, one thread, engine time only,
# on the real frames of bench/make-real-frames.sh (camera photographs at
# 1920x1080 with Gaussian, coarse and uniform grain), side by side with what
# a user would pick instead: ffmpeg's hqdn3d (defaults) and nlmeans (s=4) on
# planar RGB, each its run minus its pass-through run on the same frames.
#  1. every preset, the defaults and the auto lines for fine grain of 4, 8
#     and 16 and coarse grain of 8, at 8 bits and at 16 (the same values
#     times 257), on the AVX2 and the SSE2 path, as milliseconds per frame
#     and as ratios: against hqdn3d, 16 bits against 8, SSE2 against AVX2
#     at 8 and at 16 bits;
#  2. all-median discs of every smoothing diameter 3 to 32,
#     Config(3, d, 255, 0, 255, 0, 0, 0), at 8 and 16 bits, beside OpenCV's
#     medianBlur and ffmpeg's median over the square of the same reach, on
#     the Gaussian set, drawn as a chart (bench/plot_diameters.py).
# The medians' methods were tuned on the first three photographs; the
# figures come from the other nine (PELK_BENCH_FIRST_FRAME, default 3).
#
#   bash bench/run-settings-bench.sh [build directory] [chart.png]
#        (defaults: build/bench, docs/speed-by-diameter.png)
#
# PELK_BENCH_ROUNDS (default 3): rounds of Pelk's settings, the fastest of
# each counts. PELK_BENCH_SETS: the real sets (default all three).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$repo/build/bench}"
chart="${2:-$repo/docs/speed-by-diameter.png}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELK_WRITE_DIST=OFF \
    -DPELK_BENCH=ON >/dev/null
fi
ninja -C "$build" settings_bench >/dev/null
bench="$build/bench/settings_bench"
real="$build/real-frames"
bash "$repo/bench/make-real-frames.sh" "$real"
first="${PELK_BENCH_FIRST_FRAME:-3}"
total="$(sed -n 's/^frames: //p' "$real/frames.txt")"
count=$((total - first))
rounds="${PELK_BENCH_ROUNDS:-3}"
frame_bytes=$((1920 * 1080 * 3))

echo "machine: $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "frames: photographs $((first + 1)) to $total of $total, 1920x1080"

# Seconds of wall time ffmpeg reports for `filter` over the gbrp frames in `file`.
ffmpeg_seconds() {
  ffmpeg -hide_banner -nostdin -benchmark -threads 1 -filter_threads 1 \
    -f rawvideo -pix_fmt gbrp -s 1920x1080 -i "$1" -vf "$2" -f null - 2>&1 |
    sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p'
}

# Milliseconds per frame of ffmpeg's `filter` on `file`: the faster of two
# runs minus the faster of two pass-through runs.
ffmpeg_ms() {
  local file=$1 filter=$2 frames=$3
  local a b n1 n2
  a=$(ffmpeg_seconds "$file" "$filter")
  n1=$(ffmpeg_seconds "$file" null)
  b=$(ffmpeg_seconds "$file" "$filter")
  n2=$(ffmpeg_seconds "$file" null)
  awk -v a="$a" -v b="$b" -v n1="$n1" -v n2="$n2" -v frames="$frames" \
    'BEGIN { f = a < b ? a : b; n = n1 < n2 ? n1 : n2; printf "%.1f", (f - n) * 1000 / frames }'
}

sets="${PELK_BENCH_SETS:-$(sed -n 's/^sets: //p' "$real/frames.txt")}"
for set in $sets; do
  dd if="$real/$set.gbrp" of="$work/$set.gbrp" bs="$frame_bytes" skip="$first" status=none
  hqdn3d=$(ffmpeg_ms "$work/$set.gbrp" hqdn3d "$count")
  for path in avx2 sse2; do
    PELK_SIMD=$path "$bench" --frames="$real/$set.bgr0" --first-frame="$first" --rounds="$rounds" --deep --users \
      >"$work/$set-$path.txt"
  done
  nlmeans=$(ffmpeg_ms "$work/$set.gbrp" nlmeans=s=4 "$count")
  echo
  echo "== $set: ffmpeg hqdn3d $hqdn3d ms/frame, nlmeans=s=4 $nlmeans ms/frame (gbrp, one thread); Pelk on AVX2 =="
  printf "%-16s %8s %9s %10s %8s %7s %8s %10s %8s %10s\n" settings "8-bit" "/hqdn3d" "/nlmeans" "16-bit" "16/8" \
    "SSE2" "SSE2/AVX2" "SSE2 16" "SSE2/AVX2"
  # Each line: name, AVX2 8-bit, AVX2 16-bit, name, SSE2 8-bit, SSE2 16-bit.
  paste -d' ' "$work/$set-avx2.txt" "$work/$set-sse2.txt" | awk -v hq="$hqdn3d" -v nl="$nlmeans" '{
    printf "%-16s %8.1f %8.2fx %9.3fx %8.1f %6.2fx %8.1f %9.2fx %8.1f %9.2fx\n", $1, $2, $2 / hq, $2 / nl, $3, $3 / $2,
      $5, $5 / $2, $6, $6 / $3
  }'
done

# The chart: all-median discs by diameter on the Gaussian set's first three
# report frames, against OpenCV and ffmpeg over the square of the same reach.
echo
echo "== all-median discs by diameter, Gaussian grain, AVX2, ms/frame =="
sweep_frames=3
dd if="$real/grain.gbrp" of="$work/sweep.gbrp" bs="$frame_bytes" skip="$first" count="$sweep_frames" status=none
"$bench" --frames="$real/grain.bgr0" --first-frame="$first" --frame-count="$sweep_frames" --rounds=2 --deep --sweep \
  >"$work/sweep.txt"
pngs=()
for k in $(seq "$((first + 1))" "$((first + sweep_frames))"); do pngs+=("$(printf '%s/grain-%02d.png' "$real" "$k")"); done
printf "%-10s %9s %9s %9s %9s\n" diameter "Pelk 8" "Pelk 16" "OpenCV" "ffmpeg" | tee "$work/chart.txt"
for d in $(seq 3 32); do
  reach=$(((d - 1) / 2))
  pelk=$(sed -n "s/^median-$d //p" "$work/sweep.txt")
  opencv=$(/usr/bin/python3 "$repo/bench/opencv_median.py" $((2 * reach + 1)) "${pngs[@]}" | cut -d' ' -f3)
  median=$(ffmpeg_ms "$work/sweep.gbrp" "median=radius=$reach" "$sweep_frames")
  printf "%-10s %9s %9s %9s %9s\n" "$d" $pelk "$opencv" "$median" | tee -a "$work/chart.txt"
done
/usr/bin/python3 "$repo/bench/plot_diameters.py" "$work/chart.txt" "$chart"
echo "chart: $chart"
