#!/bin/bash
# Makes the quality benchmark's pictures: camera photographs from two Debian
# packages, scaled to cover 640x360 and cropped to the middle, each spoilt in
# six fixed, seeded ways for the presets and in a ladder of strengths for
# the automatic settings, and for the report set also cleaned by the ffmpeg
# filters a user would reach for instead.
#
#   bash bench/quality/make-quality-set.sh OUTDIR ADD_SPECKS ADD_GRAIN
#
# ADD_SPECKS and ADD_GRAIN are the programs of tests/makers. Writes:
#   OUTDIR/tune/     mate-backgrounds' "nature" photographs (the search tunes on these)
#   OUTDIR/report/   plasma-workspace-wallpapers' camera photographs (the figures come from these)
# each holding clean/NN.png and one folder per spoiling with the same names:
#   grain-fine     ffmpeg noise=alls=8:allf=t      (temporal Gaussian-like grain, seeded)
#   grain-heavy    ffmpeg noise=alls=16:allf=t
#   jpeg-50        ImageMagick JPEG quality 50
#   jpeg-20        ImageMagick JPEG quality 20
#   specks         add-specks (dark and bright specks, a different set per picture)
#   grain-specks   grain-fine, then add-specks
#   fine-N         add-grain: Gaussian grain of deviation N levels, N in $strengths
#   coarse-N       the same made at half size and doubled bilinearly
#   jpeg-Q         ImageMagick JPEG quality Q, Q in $qualities (20 and 50 are above)
# and in report/ the folders ffmpeg-median, ffmpeg-hqdn3d, ffmpeg-nlmeans and
# the stronger ffmpeg-hqdn3d-strong and ffmpeg-nlmeans-strong, each with one
# subfolder per spoiling, and ffmpeg-nlmeans-heavy (s=12) for the ladders.
# Does nothing when OUTDIR already
# holds pictures made the same way.
set -euo pipefail

out="${1:?usage: make-quality-set.sh OUTDIR ADD_SPECKS}"
add_specks="${2:?usage: make-quality-set.sh OUTDIR ADD_SPECKS ADD_GRAIN}"
add_grain_program="${3:?usage: make-quality-set.sh OUTDIR ADD_SPECKS ADD_GRAIN}"
width=640
height=360
size=${width}x$height
strengths=(2 3 4 6 8 12 16 24 32)
qualities=(10 30 70 90)
recipe="v3 ${size} grain 8/16 seed 1414, jpeg 50/20, add-specks, median/hqdn3d/nlmeans and strong"
recipe+=", fine/coarse ${strengths[*]}, jpeg ${qualities[*]}, nlmeans s=1/4/12"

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
for program in "$add_specks" "$add_grain_program"; do
  if [ ! -x "$program" ]; then
    echo "make-quality-set: $program is not a program; build first" >&2
    exit 1
  fi
done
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

# Grain of a known deviation from add-grain, its own for each picture and class.
add_known_grain() { # SET SIGMA fine|coarse SEED OUTFOLDER
  mkdir -p "$5"
  ffmpeg "${quiet[@]}" -framerate 25 -i "$1/clean/%02d.png" -f rawvideo -pix_fmt bgr0 - |
    "$add_grain_program" "$size" "$2" "$3" "$4" |
    ffmpeg "${quiet[@]}" -f rawvideo -pix_fmt bgr0 -s "$size" -framerate 25 -i - \
      -pix_fmt rgb24 -start_number 1 "$5/%02d.png"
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
  local strength quality
  for strength in "${strengths[@]}"; do
    add_known_grain "$set" "$strength" fine $((strength * 1000 + 1)) "$set/fine-$strength"
    add_known_grain "$set" "$strength" coarse $((strength * 1000 + 2)) "$set/coarse-$strength"
  done
  for quality in "${qualities[@]}"; do add_jpeg "$set" "$quality" "$set/jpeg-$quality"; done
}

rm -rf "$out"
mkdir -p "$out"
make_set "$out/tune" "$mate"/*.jpg
plasma_files=()
for name in "${plasma_photos[@]}"; do plasma_files+=("$(largest_plasma "$name")"); done
make_set "$out/report" "${plasma_files[@]}"

# One picture per run: hqdn3d would otherwise smooth from one picture into the next.
neighbour_jobs() {
  local name spoiling picture
  for name in "${neighbours[@]}"; do
    for spoiling in "${spoilings[@]}"; do
      for picture in "$out/report/$spoiling"/*.png; do
        printf '%s\n' "$name $spoiling $(basename "$picture")"
      done
    done
  done
  # The ladders against nlmeans only, at its default, four and twelve times it.
  local ladder=(clean)
  for strength in "${strengths[@]}"; do ladder+=("fine-$strength" "coarse-$strength"); done
  for quality in 10 20 30 50 70 90; do ladder+=("jpeg-$quality"); done
  for name in nlmeans nlmeans-strong nlmeans-heavy; do
    for spoiling in "${ladder[@]}"; do
      for picture in "$out/report/$spoiling"/*.png; do
        printf '%s\n' "$name $spoiling $(basename "$picture")"
      done
    done
  done
}
neighbour_filters[nlmeans-heavy]="nlmeans=s=12"
run_neighbour() { # NAME SPOILING PICTURE
  local folder=$out/report/ffmpeg-$1/$2
  mkdir -p "$folder"
  [ -f "$folder/$3" ] && return 0
  ffmpeg "${quiet[@]}" -i "$out/report/$2/$3" -vf "format=gbrp,${neighbour_filters[$1]},format=rgb24" \
    -frames:v 1 "$folder/$3"
}
# nlmeans is slow; a few at a time (PELK_QUALITY_THREADS, default 4).
neighbour_jobs | {
  while read -r name spoiling picture; do
    while [ "$(jobs -rp | wc -l)" -ge "${PELK_QUALITY_THREADS:-4}" ]; do wait -n || true; done
    run_neighbour "$name" "$spoiling" "$picture" &
  done
  wait
}

echo "recipe: $recipe" >"$out/recipe.txt"
