#!/bin/bash
# The preset auto on clips: a slow pan (1.25 pixels right and 0.5 down a
# frame, made at four times the size and scaled down, so that the motion is
# not whole pixels) over each camera photograph of the report set, 12 frames
# of 640x360, spoilt four ways:
#   clean          nothing added: texture alone, which auto must keep
#   fine-8         add-grain: Gaussian grain of 8 levels, new on every frame
#   coarse-8       the same drawn at half size and doubled bilinearly
#   h264-fine-8    fine-8 coded as H.264 (libx264, CRF 20, 4:2:0)
# For each clip: what pelk --analyse reads and how, and the PSNR against the
# clean pan of the spoilt clip and the gain over it of pelk --preset auto, of
# the defaults and each named preset, and of ffmpeg's hqdn3d and nlmeans at
# their defaults and at about four times their strength; for the clean pans
# the PSNR of each against the input itself. Means over the photographs.
#
#   bash bench/quality/run-clip-auto.sh [build directory]   (default: build/bench)
#
# The clips go to BUILD/clip-set.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$repo/build/bench}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELK_WRITE_DIST=OFF \
    -DPELK_BENCH=ON >/dev/null
fi
ninja -C "$build" pelk add-grain >/dev/null
pelk="$(find "$build" -name pelk -type f -perm -u+x | head -n 1)"
add_grain="$build/tests/makers/add-grain/add-grain"
out="$build/clip-set"
mkdir -p "$out"

plasma=/usr/share/wallpapers
photos=(BytheWater ColdRipple ColorfulCups DarkestHour EveningGlow FallenLeaf Grey Kite
  OneStandsOut Path summer_1am)
quiet=(-v error -nostdin -y)
size=640x360
frames=12

largest_plasma() { # NAME
  local images=$plasma/$1/contents/images
  ls "$images" | grep -E '^[0-9]+x[0-9]+\.(jpg|png)$' | sort -t x -k1,1n | tail -n 1 |
    sed "s|^|$images/|"
}

psnr() { # A B
  ffmpeg -hide_banner -nostdin -i "$1" -i "$2" \
    -lavfi "[0:v]format=gbrp[a];[1:v]format=gbrp[b];[a][b]psnr" -f null - 2>&1 |
    sed -n 's/.*PSNR .* average:\([0-9.]*\|inf\) .*/\1/p'
}

filters=(auto defaults grain heavy-grain compression dust hqdn3d hqdn3d-strong nlmeans nlmeans-strong)
declare -A ffmpeg_filters=(
  [hqdn3d]="hqdn3d"
  [hqdn3d-strong]="hqdn3d=luma_spatial=8:chroma_spatial=8"
  [nlmeans]="nlmeans"
  [nlmeans-strong]="nlmeans=s=4"
)
spoilings=(clean fine-8 coarse-8 h264-fine-8)
table="$out/results.txt"
: >"$table"
for photo in "${photos[@]}"; do
  source_picture=$(largest_plasma "$photo")
  clean="$out/$photo-clean.mkv"
  ffmpeg "${quiet[@]}" -loop 1 -i "$source_picture" \
    -vf "scale=2560:1440:force_original_aspect_ratio=increase:flags=lanczos,crop=2560:1440,scale=2880:-2,crop=2560:1440:'5*n':'2*n',scale=$size:flags=bicubic,format=bgr0" \
    -frames:v $frames -c:v ffv1 "$clean"
  for spoiling in "${spoilings[@]}"; do
    spoilt="$out/$photo-$spoiling.mkv"
    case $spoiling in
      clean) spoilt=$clean ;;
      fine-8 | coarse-8)
        ffmpeg "${quiet[@]}" -i "$clean" -f rawvideo -pix_fmt bgr0 - |
          "$add_grain" "$size" 8 "${spoiling%-8}" 7 |
          ffmpeg "${quiet[@]}" -f rawvideo -pix_fmt bgr0 -s "$size" -framerate 25 -i - \
            -c:v ffv1 "$spoilt"
        ;;
      h264-fine-8)
        ffmpeg "${quiet[@]}" -i "$out/$photo-fine-8.mkv" -c:v libx264 -crf 20 -pix_fmt yuv420p \
          "$out/$photo-$spoiling.mp4"
        spoilt="$out/$photo-$spoiling.mp4"
        ;;
    esac
    reading=$("$pelk" --analyse "$spoilt" | head -n 1)
    strength=$(echo "$reading" | sed -n 's/^noise \([0-9.]*\) levels.*/\1/p')
    how=$(echo "$reading" | grep -q "against the next" && echo across || echo alone)
    base=$(psnr "$spoilt" "$clean")
    line="$spoiling $photo ${strength:-0} $how $base"
    for filter in "${filters[@]}"; do
      filtered="$out/$photo-$spoiling-$filter.mkv"
      case $filter in
        auto) "$pelk" --quiet --preset auto --lossless "$spoilt" "$filtered" ;;
        defaults) "$pelk" --quiet --lossless "$spoilt" "$filtered" ;;
        hqdn3d* | nlmeans*)
          ffmpeg "${quiet[@]}" -i "$spoilt" -vf "format=gbrp,${ffmpeg_filters[$filter]}" \
            -c:v ffv1 "$filtered"
          ;;
        *) "$pelk" --quiet --preset "$filter" --lossless "$spoilt" "$filtered" ;;
      esac
      # Against the clean pan; for the clean pans that is the input itself.
      line+=" $(psnr "$filtered" "$clean")"
      rm -f "$filtered"
    done
    echo "$line" >>"$table"
  done
done

echo "machine: $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "pans over ${#photos[@]} photographs of plasma-workspace-wallpapers, $frames frames of $size each"
echo
echo "| spoilt with | estimate (mean) | read across frames | spoilt dB | $(printf '%s | ' "${filters[@]}")"
echo "|---|---:|---:|---:|$(printf -- '---:|%.0s' "${filters[@]}")"
for spoiling in "${spoilings[@]}"; do
  awk -v s="$spoiling" -v n="${#filters[@]}" '
    $1 == s {
      count++; estimate += $3; across += ($4 == "across"); base += ($5 == "inf" ? 100 : $5)
      for (k = 1; k <= n; k++) {
        v = $(5 + k); v = (v == "inf" ? 100 : v)
        gain[k] += (s == "clean" ? v : v - ($5 == "inf" ? 100 : $5))
      }
    }
    END {
      printf "| %s | %.2f | %d of %d | %.2f |", s, estimate / count, across, count, base / count
      for (k = 1; k <= n; k++) printf " %s%.2f |", (s == "clean" ? "" : (gain[k] >= 0 ? "+" : "")), gain[k] / count
      printf "\n"
    }' "$table"
done
echo
echo "(clean: PSNR against the input, 100 where untouched; the rest: gain in dB over the spoilt clip)"
