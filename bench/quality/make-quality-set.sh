#!/bin/bash
# Makes the quality benchmark's pictures: camera photographs from two Debian
# packages, scaled to cover 640x360 and cropped to the middle, each spoilt in
# six fixed, seeded ways, and for the report set also cleaned by the ffmpeg
# filters a user would reach for instead.
#
#   bash bench/quality/make-quality-set.sh OUTDIR ADD_SPECKS
#
# ADD_SPECKS is the add-specks program (dist/bin/add-specks). Writes:
#   OUTDIR/tune/     mate-backgrounds' "nature" photographs (the search tunes on these)
#   OUTDIR/report/   plasma-workspace-wallpapers' camera photographs (the figures come from these)
# each holding clean/NN.png and one folder per spoiling with the same names:
#   grain-fine     ffmpeg noise=alls=8:allf=t      (temporal Gaussian-like grain, seeded)
#   grain-heavy    ffmpeg noise=alls=16:allf=t
#   jpeg-50        ImageMagick JPEG quality 50
#   jpeg-20        ImageMagick JPEG quality 20
#   specks         add-specks (dark and bright specks, a different set per picture)
#   grain-specks   grain-fine, then add-specks
# and in report/ the folders ffmpeg-median, ffmpeg-hqdn3d, ffmpeg-nlmeans and
# the stronger ffmpeg-hqdn3d-strong and ffmpeg-nlmeans-strong, each with one
# subfolder per spoiling. Does nothing when OUTDIR already
# holds pictures made the same way.
set -euo pipefail

out="${1:?usage: make-quality-set.sh OUTDIR ADD_SPECKS}"
add_specks="${2:?usage: make-quality-set.sh OUTDIR ADD_SPECKS}"
width=640
height=360
size=${width}x$height
recipe="v2 ${size} grain 8/16 seed 1414, jpeg 50/20, add-specks, median/hqdn3d/nlmeans and strong"

mate=/usr/share/backgrounds/mate/nature
plasma=/usr/share/wallpapers
# The plasma wallpapers that are camera photographs; the others are renders.
plasma_photos=(BytheWater ColdRipple ColorfulCups DarkestHour EveningGlow FallenLeaf Grey Kite
  OneStandsOut Path summer_1am)
spoilings=(grain-fine grain-heavy jpeg-50 jpeg-20 specks grain-specks)
# ffmpeg's spatial filters at their defaults, and hqdn3d and nlmeans at about
# twice and four times their default strength, which suit heavier grain.
neighbours=(median hqdn3d hqdn3d-strong nlmeans nlmeans-strong)
declare -A neighbour_filters=(
  [median]="median=radius=1"
  [hqdn3d]="hqdn3d"
  [hqdn3d-strong]="hqdn3d=luma_spatial=8:chroma_spatial=8"
  [nlmeans]="nlmeans"
  [nlmeans-strong]="nlmeans=s=4"
)

for folder in "$mate" "$plasma/Path"; do
  if [ ! -d "$folder" ]; then
    echo "make-quality-set: $folder is missing; install mate-backgrounds and" \
      "plasma-workspace-wallpapers (bash scripts/setup-machine.sh)" >&2
    exit 1
  fi
done
if [ ! -x "$add_specks" ]; then
  echo "make-quality-set: $add_specks is not a program; build first" >&2
  exit 1
fi
if [ -f "$out/recipe.txt" ] && grep -qxF "recipe: $recipe" "$out/recipe.txt"; then
  exit 0
fi

quiet=(-v error -nostdin -y)
fit="scale=${width}:${height}:force_original_aspect_ratio=increase:flags=lanczos"
fit+=",crop=${width}:${height},format=rgb24"

# The largest picture a plasma wallpaper comes in.
largest_plasma() { # NAME
  local images=$plasma/$1/contents/images
  ls "$images" | grep -E '^[0-9]+x[0-9]+\.(jpg|png)$' | sort -t x -k1,1n | tail -n 1 |
    sed "s|^|$images/|"
}

# Grain over the whole set as one sequence, so that each picture gets its own.
add_grain() { # SET STRENGTH OUTFOLDER
  mkdir -p "$3"
  ffmpeg "${quiet[@]}" -framerate 25 -i "$1/clean/%02d.png" \
    -vf "format=gbrp,noise=alls=$2:allf=t:all_seed=1414,format=rgb24" -start_number 1 "$3/%02d.png"
}

add_specks_to() { # INFOLDER OUTFOLDER
  mkdir -p "$2"
  ffmpeg "${quiet[@]}" -framerate 25 -i "$1/%02d.png" -f rawvideo -pix_fmt bgr0 - |
    "$add_specks" "$size" |
    ffmpeg "${quiet[@]}" -f rawvideo -pix_fmt bgr0 -s "$size" -framerate 25 -i - \
      -pix_fmt rgb24 -start_number 1 "$2/%02d.png"
}

add_jpeg() { # SET QUALITY OUTFOLDER
  mkdir -p "$3"
  local picture
  for picture in "$1"/clean/*.png; do
    convert "$picture" -quality "$2" -sampling-factor 4:2:0 "$3/tmp.jpg"
    convert "$3/tmp.jpg" -type TrueColor "PNG24:$3/$(basename "$picture")"
  done
  rm -f "$3/tmp.jpg"
}

make_set() { # SET PHOTO...
  local set=$1
  shift
  mkdir -p "$set/clean"
  local count=0 photo
  for photo in "$@"; do
    count=$((count + 1))
    ffmpeg "${quiet[@]}" -i "$photo" -vf "$fit" -frames:v 1 "$(printf '%s/clean/%02d.png' "$set" "$count")"
    printf '%02d %s\n' "$count" "$photo" >>"$set/sources.txt"
  done
  add_grain "$set" 8 "$set/grain-fine"
  add_grain "$set" 16 "$set/grain-heavy"
  add_jpeg "$set" 50 "$set/jpeg-50"
  add_jpeg "$set" 20 "$set/jpeg-20"
  add_specks_to "$set/clean" "$set/specks"
  add_specks_to "$set/grain-fine" "$set/grain-specks"
}

rm -rf "$out"
mkdir -p "$out"
make_set "$out/tune" "$mate"/*.jpg
plasma_files=()
for name in "${plasma_photos[@]}"; do plasma_files+=("$(largest_plasma "$name")"); done
make_set "$out/report" "${plasma_files[@]}"

for name in "${neighbours[@]}"; do
  for spoiling in "${spoilings[@]}"; do
    folder=$out/report/ffmpeg-$name/$spoiling
    mkdir -p "$folder"
    # One picture per run: hqdn3d would otherwise smooth from one picture into the next.
    for picture in "$out/report/$spoiling"/*.png; do
      ffmpeg "${quiet[@]}" -i "$picture" -vf "format=gbrp,${neighbour_filters[$name]},format=rgb24" \
        -frames:v 1 "$folder/$(basename "$picture")"
    done
  done
done

echo "recipe: $recipe" >"$out/recipe.txt"
