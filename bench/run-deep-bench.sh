#!/bin/bash
# Times the deep path against the 8-bit path, one thread, engine time only,
# on the real 1080p frames (bench/make-real-frames.sh): the frames with fine
# and with coarse grain times 257, and the clean photographs with 10-bit
# grain (deep_bench.cpp).
# Prints each case's medians and the ratio of deep to 8-bit time.
#
#   bash bench/run-deep-bench.sh [build directory]      (default: build/bench)
#
# Extra deep_bench options can be passed in DEEP_BENCH_ARGS (Google
# Benchmark's, such as --benchmark_filter=defaults).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$repo/build/bench}"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELK_WRITE_DIST=OFF \
    -DPELK_BENCH=ON >/dev/null
fi
ninja -C "$build" deep_bench >/dev/null
real="$build/real-frames"
bash "$repo/bench/make-real-frames.sh" "$real"
if [ ! -f "$real/clean.bgr0" ] || [ "$real/clean-01.png" -nt "$real/clean.bgr0" ]; then
  ffmpeg -v error -nostdin -y -framerate 25 -i "$real/clean-%02d.png" -f rawvideo -pix_fmt bgr0 "$real/clean.bgr0"
fi

echo "machine: $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg)"
# Repetitions alternate deep and 8-bit runs of a case only when interleaved.
# Frames 4 to 7: the fast path was tuned on frames 0 to 3.
"$build/bench/deep_bench" --grain="$real/grain.bgr0" --grain="$real/coarse-grain.bgr0" --clean="$real/clean.bgr0" \
  --first-frame=4 \
  --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true --benchmark_min_time=0.5 \
  ${DEEP_BENCH_ARGS:-}
