#!/bin/bash
# Makes the benchmarks' real frames: the camera photographs of Debian's
# mate-backgrounds package (its "nature" set), each scaled to cover 1920x1080
# and cropped to its middle, then grain added as a user's footage has it
# (ffmpeg's noise filter, temporal and uniform, strength 12, fixed seed, so
# every run makes the same frames).
#
#   bash bench/make-real-frames.sh OUTDIR [WIDTHxHEIGHT]
#
# Writes into OUTDIR:
#   clean-NN.png, grain-NN.png   one picture per photograph, NN from 01
#   grain.bgr0                   the grainy frames as one raw stream (pelk --raw)
#   grain.gbrp                   the same frames as planar G, B, R (ffmpeg, OpenCV)
#   frames.txt                   the frame count, width and height, and the sources
# Does nothing when OUTDIR already holds frames made the same way.
set -euo pipefail

out="${1:?usage: make-real-frames.sh OUTDIR [WIDTHxHEIGHT]}"
size="${2:-1920x1080}"
width="${size%x*}"
height="${size#*x}"
photos=/usr/share/backgrounds/mate/nature
recipe="mate-backgrounds nature, ${width}x${height}, noise=alls=12:allf=t+u:all_seed=4242"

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

# One run over all pictures as a sequence, so the temporal grain differs
# from frame to frame as it does in footage.
ffmpeg -v error -nostdin -framerate 25 -i "$out/clean-%02d.png" \
  -vf "format=rgb24,noise=alls=12:allf=t+u:all_seed=4242" -start_number 1 "$out/grain-%02d.png"
ffmpeg -v error -nostdin -framerate 25 -i "$out/grain-%02d.png" -f rawvideo -pix_fmt bgr0 "$out/grain.bgr0"
ffmpeg -v error -nostdin -framerate 25 -i "$out/grain-%02d.png" -f rawvideo -pix_fmt gbrp "$out/grain.gbrp"

{
  echo "frames: $count"
  echo "size: ${width}x${height}"
  echo "recipe: $recipe"
  ls "$photos"/*.jpg | sed 's/^/source: /'
} >"$out/frames.txt"
