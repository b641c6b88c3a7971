#!/bin/bash
# Makes the benchmarks' real frames: the camera photographs of Debian's
# mate-backgrounds package (its "nature" set), each scaled to cover 1920x1080
# and cropped to its middle, then grain added in three ways, each temporal
# (new grain on every frame) and from a fixed seed, so every run makes the
# same frames:
#   grain          Gaussian grain of strength 12, one sample per pixel: the
#                  shape of sensor noise and fine film grain (the default set)
#   coarse-grain   Gaussian grain made at half the size, scaled up (bicubic)
#                  and added to the picture: grain clumps of about two pixels,
#                  as from a sensor whose noise is smoothed by demosaicing or
#                  a coarse film stock. Strength 14, so that after scaling its
#                  spread is close to the fine grain's.
#   uniform-grain  uniform grain of strength 12 (kept to compare with figures
#                  measured on it before)
#
#   bash bench/make-real-frames.sh OUTDIR [WIDTHxHEIGHT]
#
# Writes into OUTDIR:
#   clean-NN.png               one picture per photograph, NN from 01
#   SET-NN.png                 the same with grain, for each SET above
#   SET.bgr0                   the frames of SET as one raw stream (pelk --raw)
#   SET.gbrp                   the same frames as planar G, B, R (ffmpeg)
#   frames.txt                 the frame count, width and height, the recipes
#                              and the sources
# Does nothing when OUTDIR already holds frames made the same way.
set -euo pipefail

out="${1:?usage: make-real-frames.sh OUTDIR [WIDTHxHEIGHT]}"
size="${2:-1920x1080}"
width="${size%x*}"
height="${size#*x}"
photos=/usr/share/backgrounds/mate/nature
seed=4242
sets="grain coarse-grain uniform-grain"
recipe="mate-backgrounds nature, ${width}x${height}, grain: noise=alls=12:allf=t;"
recipe+=" coarse-grain: noise=alls=14:allf=t at $((width / 2))x$((height / 2)), bicubic;"
recipe+=" uniform-grain: noise=alls=12:allf=t+u; all_seed=$seed"

if [ ! -d "$photos" ]; then
  echo "make-real-frames: $photos is missing; install it with: apt-get install mate-backgrounds" >&2
  exit 1
fi
if [ -f "$out/frames.txt" ] && grep -qxF "recipe: $recipe" "$out/frames.txt"; then
  exit 0
fi

rm -rf "$out"
mkdir -p "$out"
count=0
for photo in "$photos"/*.jpg; do
  count=$((count + 1))
  ffmpeg -v error -nostdin -i "$photo" \
    -vf "scale=${width}:${height}:force_original_aspect_ratio=increase:flags=lanczos,crop=${width}:${height},format=rgb24" \
    -frames:v 1 "$(printf '%s/clean-%02d.png' "$out" "$count")"
done

# Each set in one run over all pictures as a sequence, so the temporal grain
# differs from frame to frame as it does in footage.
clean=(-framerate 25 -i "$out/clean-%02d.png")
ffmpeg -v error -nostdin "${clean[@]}" \
  -vf "format=rgb24,noise=alls=12:allf=t:all_seed=$seed" -start_number 1 "$out/grain-%02d.png"
# The coarse grain is made on a mid-grey field, so only the grain is scaled,
# not the picture, and added back around that grey.
ffmpeg -v error -nostdin "${clean[@]}" \
  -f lavfi -i "color=c=0x808080:s=$((width / 2))x$((height / 2)):r=25" -filter_complex \
  "[1:v]format=gbrp,noise=alls=14:allf=t:all_seed=$seed,scale=${width}:${height}:flags=bicubic[grain];[0:v]format=gbrp[picture];[picture][grain]blend=all_expr='clip(A+B-128,0,255)':shortest=1,format=rgb24" \
  -start_number 1 "$out/coarse-grain-%02d.png"
ffmpeg -v error -nostdin "${clean[@]}" \
  -vf "format=rgb24,noise=alls=12:allf=t+u:all_seed=$seed" -start_number 1 "$out/uniform-grain-%02d.png"
for set in $sets; do
  frames=$(ls "$out/$set"-[0-9]*.png | wc -l)
  if [ "$frames" -ne "$count" ]; then
    echo "make-real-frames: $set has $frames frames, not $count" >&2
    exit 1
  fi
  for format in bgr0 gbrp; do
    ffmpeg -v error -nostdin -framerate 25 -i "$out/$set-%02d.png" -f rawvideo -pix_fmt "$format" \
      "$out/$set.$format"
  done
done

{
  echo "frames: $count"
  echo "size: ${width}x${height}"
  echo "sets: $sets"
  echo "recipe: $recipe"
  ls "$photos"/*.jpg | sed 's/^/source: /'
} >"$out/frames.txt"
