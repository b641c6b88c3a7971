#!/bin/bash
# The quality benchmark: makes the two sets of spoilt photographs, checks the
# benchmark's PSNR and SSIM against ffmpeg's psnr and ssim filters on a few
# pictures, and prints the report set's tables (the spoilt pictures, Pelk at
# its defaults and at each preset, ffmpeg's filters). With --search it first
# runs the search for the presets on the tuning set (about 15 minutes on 8
# threads).
#
#   bash bench/quality/run-quality.sh [--search] [build directory]   (default: build/bench)
#
# The pictures go to BUILD/quality-set; PELK_QUALITY_THREADS sets the threads.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
search=no
if [ "${1:-}" = "--search" ]; then
  search=yes
  shift
fi
build="${1:-$repo/build/bench}"
threads="${PELK_QUALITY_THREADS:-$(nproc)}"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELK_WRITE_DIST=OFF \
    -DPELK_BENCH=ON >/dev/null
fi
ninja -C "$build" pelk_quality add-specks add-grain >/dev/null
quality="$build/bench/quality/pelk_quality"
set_dir="$build/quality-set"
bash "$repo/bench/quality/make-quality-set.sh" "$set_dir" "$build/tests/makers/add-specks/add-specks" \
  "$build/tests/makers/add-grain/add-grain"

echo "machine: $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M UTC'), $threads threads"
echo "tuning set: $(wc -l <"$set_dir/tune/sources.txt") photographs of mate-backgrounds;" \
  "report set: $(wc -l <"$set_dir/report/sources.txt") of plasma-workspace-wallpapers"

# Our figures against ffmpeg's for a few spoilt pictures of the report set.
echo
echo "PSNR and SSIM, this benchmark's and ffmpeg's:"
for spoiling in grain-heavy jpeg-20 specks; do
  picture="$set_dir/report/$spoiling/01.png"
  clean="$set_dir/report/clean/01.png"
  ours="$("$quality" score "$picture" "$clean")"
  graph="[0:v]format=gbrp[a];[1:v]format=gbrp[b];[a][b]"
  theirs_psnr="$(ffmpeg -hide_banner -nostdin -i "$picture" -i "$clean" -lavfi "${graph}psnr" -f null - 2>&1 |
    sed -n 's/.*PSNR .* average:\([0-9.]*\|inf\) .*/\1/p')"
  theirs_ssim="$(ffmpeg -hide_banner -nostdin -i "$picture" -i "$clean" -lavfi "${graph}ssim" -f null - 2>&1 |
    sed -n 's/.*SSIM .* All:\([0-9.]*\) .*/\1/p')"
  echo "  $spoiling/01.png: ours $ours; ffmpeg psnr $theirs_psnr ssim $theirs_ssim"
done

if [ "$search" = yes ]; then
  echo
  echo "Search on the tuning set:"
  "$quality" search "$set_dir/tune" --threads "$threads"
fi
echo
echo "Report set:"
"$quality" report "$set_dir/report" --threads "$threads"
