#!/bin/bash
# What the worker pool gains, on the bench's real frames (1080p photographs
# with grain, bench/make-real-frames.sh), each comparison side by side in
# one run, medians of several runs, as ratios with the processor count:
#   1. the engine through the pool, one thread against all (pool_bench);
#   2. the 64-bit Pelk.vdf under Wine, runProc timed by a test host, with
#      PELK_THREADS unset against "auto" (vdf_bench; needs build/win64);
#   3. ffmpeg -vf frei0r=pelk, the whole process, PELK_THREADS=1 against unset.
#
#   bash bench/run-pool-bench.sh [native build directory]   (default: build/bench)
#
# RUNS (default 5) sets the runs per comparison.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$repo/build/bench}"
win64="$repo/build/win64"
frames="$repo/build/real-frames"
runs="${RUNS:-5}"

bash "$repo/bench/make-real-frames.sh" "$frames"
size="$(sed -n 's/^size: //p' "$frames/frames.txt")"
count="$(sed -n 's/^frames: //p' "$frames/frames.txt")"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELK_WRITE_DIST=OFF \
    -DPELK_BENCH=ON >/dev/null
fi
ninja -C "$build" pool_bench pelk_frei0r >/dev/null

echo "machine: $(nproc) cores ($(nproc --all) in all), $(date -u '+%Y-%m-%d %H:%M UTC')"
echo
"$build/bench/pool_bench" "$frames/grain.bgr0" "$size" "$runs"

echo
if [ -f "$win64/build.ninja" ]; then
  ninja -C "$win64" vdf_bench >/dev/null
  WINEDEBUG=-all WINEPREFIX="${WINEPREFIX:-$repo/build/wineprefix}" \
    wine "$win64/bench/virtualdub/vdf_bench.exe" "$frames/grain.bgr0" "$size" "$runs"
else
  echo "Pelk.vdf: no build/win64 (bash scripts/build-all.sh makes it); skipped"
fi

# Seconds of wall time for the whole ffmpeg process, each frame read twice;
# the first argument is PELK_THREADS ("" for unset).
frei0r_params="0.448275862|0.448275862|1|0|0.498039216|n|n"  # 16/16, threshold 0
ffmpeg_seconds() {
  local threads=$1 start end
  start=$(date +%s.%N)
  if [ -n "$threads" ]; then
    export PELK_THREADS="$threads"
  else
    unset PELK_THREADS
  fi
  FREI0R_PATH="$build/frei0r" ffmpeg -v error -nostdin -f rawvideo -pix_fmt bgr0 \
    -s "$size" -stream_loop 1 -i "$frames/grain.bgr0" \
    -vf "frei0r=filter_name=pelk:filter_params=$frei0r_params" -f null -
  unset PELK_THREADS
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

one=()
all=()
for _ in $(seq "$runs"); do
  one+=("$(ffmpeg_seconds 1)")
  all+=("$(ffmpeg_seconds "")")
done
printf '%s\n' "${one[@]}" | sort -g >"$frames/.one"
printf '%s\n' "${all[@]}" | sort -g >"$frames/.all"
awk -v frames=$((count * 2)) -v nproc="$(nproc)" '
  NR == FNR { one[FNR] = $1; n = FNR; next } { all[FNR] = $1 }
  END {
    m = int((n + 1) / 2)
    ratio = one[m] / all[m]
    target = 6 * (nproc < 15 ? nproc : 15) / 15
    printf "ffmpeg -vf frei0r=pelk 16/16 threshold 0, %d frames, whole process, median of %d runs:\n", frames, n
    printf "  PELK_THREADS=1 %.2f s, unset (all cores) %.2f s: %.2fx (target >=%.1fx: %s)\n",
           one[m], all[m], ratio, target, (ratio >= target ? "met" : "MISSED")
  }' "$frames/.one" "$frames/.all"
rm -f "$frames/.one" "$frames/.all"
