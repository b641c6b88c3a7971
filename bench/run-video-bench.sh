#!/bin/bash
# Times `pelk IN OUT` against the re-encode a user would run without the
# filter, `ffmpeg -i IN -c:v libx264 -crf 16 -preset medium -c:a copy OUT`,
# on a 1080p H.264 clip with AAC sound made from the real frames
# (bench/make-real-frames.sh: the photographs with temporal grain, each held
# for 10 frames, 120 frames at 25 per second). Both run with their defaults
# on all cores, one after the other in turns, RUNS times each; prints each
# run, the medians and their ratio.
#
#   bash bench/run-video-bench.sh [PELK] [RUNS]   (default dist/bin/pelk, 5 runs)
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
pelk="${1:-$repo/dist/bin/pelk}"
runs="${2:-5}"
if [ ! -x "$pelk" ]; then
  echo "run-video-bench: $pelk is missing: build first (bash scripts/build-all.sh)" >&2
  exit 1
fi
real="$repo/build/real-frames"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
quiet=(-hide_banner -loglevel error -nostdin -y)

bash "$repo/bench/make-real-frames.sh" "$real"
clip="$work/grain.mp4"
ffmpeg "${quiet[@]}" -framerate 2.5 -i "$real/clean-%02d.png" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=4.8" \
  -vf "fps=25,format=yuv420p,noise=alls=12:allf=t+u:all_seed=4242" \
  -c:v libx264 -crf 18 -preset fast -c:a aac -shortest "$clip"

seconds() { # COMMAND...: wall time of one run
  local start end
  start=$(date +%s.%N)
  "$@"
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "machine: $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "clip: 1920x1080 H.264 yuv420p + AAC, 120 frames"
ffmpeg_times=()
pelk_times=()
for ((run = 1; run <= runs; run++)); do
  ffmpeg_times+=("$(seconds ffmpeg "${quiet[@]}" -i "$clip" -c:v libx264 -crf 16 -preset medium \
    -c:a copy "$work/ffmpeg.mp4")")
  pelk_times+=("$(seconds "$pelk" --quiet "$clip" "$work/pelk.mp4")")
  echo "run $run: ffmpeg re-encode ${ffmpeg_times[-1]} s, pelk ${pelk_times[-1]} s"
done
ffmpeg_median=$(printf '%s\n' "${ffmpeg_times[@]}" | median)
pelk_median=$(printf '%s\n' "${pelk_times[@]}" | median)
echo "median: ffmpeg re-encode $ffmpeg_median s, pelk $pelk_median s"
awk -v p="$pelk_median" -v f="$ffmpeg_median" \
  'BEGIN { printf "pelk takes %.2fx the time of the plain re-encode (target at most 1.25x)\n", p / f }'
