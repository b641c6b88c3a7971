#!/usr/bin/env bash
# The demo at the end of the main job. Generates three short clips with ffmpeg
# (a test pattern with noise, smooth gradients with specks of dust, and a
# camera photograph with grain and specks), cleans them through pelk in an
# ffmpeg pipe and, when it is built, through the frei0r plugin in ffmpeg;
# makes a real clip (photographs with film grain, as H.264 with AAC sound in
# MP4) and cleans it with `pelk IN OUT`; and writes a contact sheet of the
# middle frames and the PSNR of the spoilt and the filtered clips against
# the clean ones.
#   bash scripts/run-demo.sh [DIST]   (default dist/; writes DIST/demo/)
set -euo pipefail
cd "$(dirname "$0")/.."

dist=${1:-dist}
demo=$dist/demo
pelk=$dist/bin/pelk
add_specks=$dist/bin/add-specks
plugin=$dist/lib/frei0r-1/pelk.so
# A camera photograph from plasma-workspace-wallpapers, of the quality
# benchmark's report set (bench/quality): the one whose gain from the grain
# preset is the median of the set's.
photo=/usr/share/wallpapers/FallenLeaf/contents/images/1920x1080.jpg
width=640
height=360
size=${width}x$height
rate=25
seconds=2
middle=$((rate * seconds / 2))

for program in "$pelk" "$add_specks"; do
  if [ ! -x "$program" ]; then
    echo "run-demo: $program is missing: build first (bash scripts/build-all.sh)" >&2
    exit 1
  fi
done
if [ ! -f "$photo" ]; then
  echo "run-demo: $photo is missing: install plasma-workspace-wallpapers (bash scripts/setup-machine.sh)" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Only this run's files: older main jobs wrote other pictures here.
rm -rf "$demo"
mkdir -p "$demo"

quiet=(-hide_banner -loglevel error -nostdin -y)
raw_in=(-f rawvideo -pix_fmt bgr0 -s "$size" -r "$rate" -i -)
# Slices let ffmpeg code the lossless clips on several cores.
ffv1=(-c:v ffv1 -level 3 -slices 16)

# Clips are kept losslessly (FFV1) in planar RGB, so nothing but the noise,
# the dust and the filter changes a pixel.
generate() { # OUT SOURCE-FILTERS
  if [ "$2" = photo ]; then
    # The still photograph as a clip, scaled to cover the frame and cropped to its middle.
    ffmpeg "${quiet[@]}" -loop 1 -framerate "$rate" -i "$photo" -frames:v $((rate * seconds)) \
      -vf "scale=$width:$height:force_original_aspect_ratio=increase:flags=lanczos,crop=$width:$height,format=gbrp" \
      "${ffv1[@]}" "$1"
  else
    ffmpeg "${quiet[@]}" -f lavfi -i "$2,format=gbrp" "${ffv1[@]}" "$1"
  fi
}
add_grain() { # CLEAN OUT STRENGTH: temporal grain from a fixed seed
  ffmpeg "${quiet[@]}" -i "$1" -vf "format=gbrp,noise=alls=$3:allf=t:all_seed=20061222" "${ffv1[@]}" "$2"
}
to_bgr0() { # CLIP: its frames as raw bgr0 on standard output
  ffmpeg "${quiet[@]}" -i "$1" -f rawvideo -pix_fmt bgr0 -
}
from_bgr0() { # OUT: raw bgr0 frames from standard input
  ffmpeg "${quiet[@]}" "${raw_in[@]}" "${ffv1[@]}" "$1"
}
middle_frame() { # CLIP PNG
  ffmpeg "${quiet[@]}" -i "$1" -vf "select=eq(n\,$middle)" -frames:v 1 -update 1 "$2"
}
psnr() { # CLIP CLEAN: the average PSNR over all frames, in dB
  local log db
  log=$(ffmpeg -hide_banner -nostdin -i "$1" -i "$2" -lavfi "[0:v][1:v]psnr" -f null - 2>&1)
  db=$(sed -n 's/.*PSNR .* average:\([0-9.]*\|inf\) .*/\1/p' <<<"$log")
  if [ -z "$db" ]; then
    echo "run-demo: no PSNR for $1:" >&2
    echo "$log" >&2
    return 1
  fi
  echo "$db"
}
frame_hash() { # CLIP: one hash of the colours of all its frames
  ffmpeg "${quiet[@]}" -i "$1" -pix_fmt rgb24 -f md5 -
}
# The frei0r parameter of an integer setting: (value - min) / (max - min).
frei0r_value() { # VALUE MIN MAX
  awk -v v="$1" -v lo="$2" -v hi="$3" 'BEGIN { printf "%.9g", (v - lo) / (hi - lo) }'
}

# The clips: name, clean source, what spoils it, and the settings, either
# five numbers (detection, smoothing, range, threshold, amount) or a preset
# of Pelk.txt: for the noise the old starting point for grain, for the dust
# the full median over a large disc, for the photograph the grain preset,
# which is also the best found for grain with specks, and the grain preset
# again for the real clip.
names=(noise dust photo real)
sources=(
  "testsrc2=size=$size:rate=$rate:duration=$seconds"
  # Every colour, position and the seed given: ffmpeg picks any left out at random.
  "gradients=size=$size:rate=$rate:duration=$seconds:nb_colors=4:seed=5:speed=0.05:x0=0:y0=0:x1=$width:y1=$height:c0=0xe07a10:c1=0x4a58b8:c2=0x6a2a9a:c3=0x40e880"
  photo
  "mate-backgrounds photographs"
)
spoilt_labels=("with noise" "with dust specks" "with grain and specks" "H.264 with grain")
settings=("5 5 60 20 127" "5 8 255 0 255" "preset grain" "preset grain")
# The real clip: the photographs of mate-backgrounds one after the other
# over the clip's length (bench/make-real-frames.sh scales and crops them),
# with temporal grain. Kept in build/ between runs: making them takes most
# of the demo's time.
real_frames=build/demo-real-frames
real_grain="noise=alls=12:allf=t+u:all_seed=4242"

report=$work/psnr.txt
{
  echo "PSNR against the clean clip, average over all $((rate * seconds)) frames ($size), in dB"
  printf '%-6s %-36s %7s %9s\n' clip settings noisy filtered
} >"$report"
frei0r_lines=()
real_lines=()
sheet_pictures=()
sheet_labels=()

for i in "${!names[@]}"; do
  name=${names[$i]}
  clean=$work/$name-clean.mkv
  spoilt=$work/$name-spoilt.mkv
  filtered=$work/$name-pelk.mkv
  if [[ ${settings[$i]} == preset\ * ]]; then
    preset=${settings[$i]#preset }
    pelk_settings=(--preset "$preset")
    label="--preset $preset"
    # The plugin's preset comes after the seven settings and sets the five
    # numbers given before it.
    params="0|0|0|0|0|n|n|$preset"
  else
    read -r detection smoothing range threshold amount <<<"${settings[$i]}"
    label="Config($detection, $smoothing, $range, $threshold, $amount, 0, 0, 0)"
    pelk_settings=(--config "$label")
    params="$(frei0r_value "$detection" 3 32)|$(frei0r_value "$smoothing" 3 32)"
    params+="|$(frei0r_value "$range" 1 255)|$(frei0r_value "$threshold" 0 255)"
    params+="|$(frei0r_value "$amount" 0 255)|n|n"
  fi

  [ "$name" = real ] || generate "$clean" "${sources[$i]}"
  case $name in
    noise)
      # Uniform noise that changes every frame, from a fixed seed.
      generate "$spoilt" "${sources[$i]},format=gbrp,noise=alls=30:allf=t+u:all_seed=20061222"
      ;;
    dust)
      to_bgr0 "$clean" | "$add_specks" "$size" | from_bgr0 "$spoilt"
      ;;
    photo)
      add_grain "$clean" "$work/photo-grain.mkv" 8
      to_bgr0 "$work/photo-grain.mkv" | "$add_specks" "$size" | from_bgr0 "$spoilt"
      ;;
    real)
      bash bench/make-real-frames.sh "$real_frames" "$size" >/dev/null
      photo_rate=$(awk -v s="$seconds" -v n="$(ls "$real_frames"/clean-*.png | wc -l)" \
        'BEGIN { printf "%.6g", n / s }')
      photos=(-framerate "$photo_rate" -i "$real_frames/clean-%02d.png")
      ffmpeg "${quiet[@]}" "${photos[@]}" -vf "fps=$rate,format=gbrp" "${ffv1[@]}" "$clean"
      spoilt=$work/$name-spoilt.mp4
      filtered=$work/$name-pelk.mp4
      ffmpeg "${quiet[@]}" "${photos[@]}" -f lavfi -i "sine=frequency=440:duration=$seconds" \
        -vf "fps=$rate,format=yuv420p,$real_grain" -c:v libx264 -crf 16 -c:a aac -shortest "$spoilt"
      ;;
  esac

  if [ "$name" = real ]; then
    # The video file itself: decoded, filtered and coded again as H.264, the sound copied.
    "$pelk" --quiet "${pelk_settings[@]}" "$spoilt" "$filtered"
    sound_in=$(ffmpeg "${quiet[@]}" -i "$spoilt" -map 0:a -c copy -f md5 -)
    sound_out=$(ffmpeg "${quiet[@]}" -i "$filtered" -map 0:a -c copy -f md5 -)
    if [ "$sound_in" != "$sound_out" ]; then
      echo "run-demo: pelk changed the sound of $spoilt" >&2
      exit 1
    fi
    real_lines+=("real: pelk IN.mp4 OUT.mp4 kept every packet of the sound")
    cp "$spoilt" "$demo/real-grain.mp4"
    cp "$filtered" "$demo/real-cleaned.mp4"
  else
    to_bgr0 "$spoilt" | "$pelk" "${pelk_settings[@]}" --raw "$size" | from_bgr0 "$filtered"
  fi

  if [ -f "$plugin" ] && [ "$name" != real ]; then
    FREI0R_PATH=$(dirname "$plugin") ffmpeg "${quiet[@]}" -i "$spoilt" \
      -vf "frei0r=filter_name=pelk:filter_params=$params" "${ffv1[@]}" "$work/$name-frei0r.mkv"
    plugin_hash=$(frame_hash "$work/$name-frei0r.mkv")
    pelk_hash=$(frame_hash "$filtered")
    if [ "$plugin_hash" = "$pelk_hash" ]; then
      frei0r_lines+=("$name: the frei0r plugin's frames are identical to pelk's")
    else
      echo "run-demo: $name: the frei0r plugin's frames differ from pelk's" >&2
      exit 1
    fi
  fi

  noisy_db=$(psnr "$spoilt" "$clean")
  filtered_db=$(psnr "$filtered" "$clean")
  printf '%-6s %-36s %7.2f %9.2f\n' "$name" "$label" "$noisy_db" "$filtered_db" >>"$report"

  middle_frame "$clean" "$demo/$name-clean.png"
  middle_frame "$spoilt" "$demo/$name-spoilt.png"
  middle_frame "$filtered" "$demo/$name-filtered.png"
  "$pelk" "${pelk_settings[@]}" --debug "$demo/$name-spoilt.png" "$demo/$name-debug.png"
  source_name=${sources[$i]%%=*}
  [ "$name" = photo ] && source_name="photograph $(basename "$(dirname "$(dirname "$(dirname "$photo")")")")"
  printf '%s' "$source_name, clean (frame $middle, centre, 2x)" >"$work/$name-clean.txt"
  printf '%s: %.2f dB' "${spoilt_labels[$i]}" "$noisy_db" >"$work/$name-spoilt.txt"
  printf 'pelk %s: %.2f dB' "$label" "$filtered_db" >"$work/$name-filtered.txt"
  printf 'debug view' >"$work/$name-debug.txt"
  for picture in clean spoilt filtered debug; do
    sheet_pictures+=("$demo/$name-$picture.png")
    sheet_labels+=("$work/$name-$picture.txt")
  done
done

if [ ${#frei0r_lines[@]} -eq 0 ]; then
  frei0r_lines=("frei0r plugin not built ($plugin): only pelk was run")
fi
printf '%s\n' "${frei0r_lines[@]}" "${real_lines[@]}" >>"$report"

# The contact sheet: one row per clip, each picture under its label. The
# centre of the frame, enlarged without smoothing, shows single pixels.
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
if [ -f "$font" ]; then font="fontfile=$font"; else font="font=Sans"; fi
graph=""
inputs=()
for j in "${!sheet_pictures[@]}"; do
  inputs+=(-i "${sheet_pictures[$j]}")
  graph+="[$j:v]crop=iw/2:ih/2,scale=iw*2:ih*2:flags=neighbor,pad=iw+8:ih+40:4:36:color=white,"
  graph+="drawtext=$font:textfile=${sheet_labels[$j]}:x=8:y=8:fontsize=20:fontcolor=black[t$j];"
done
rows=""
for ((row = 0; row < ${#names[@]}; row++)); do
  graph+="[t$((4 * row))][t$((4 * row + 1))][t$((4 * row + 2))][t$((4 * row + 3))]hstack=4[r$row];"
  rows+="[r$row]"
done
graph+="${rows}vstack=${#names[@]},format=rgb24"
ffmpeg "${quiet[@]}" "${inputs[@]}" -filter_complex "$graph" -frames:v 1 -update 1 -pred mixed "$work/contact-sheet.png"

mv "$work/contact-sheet.png" "$demo/contact-sheet.png"
mv "$report" "$demo/psnr.txt"

demo=$(cd "$demo" && pwd)
echo
cat "$demo/psnr.txt"
echo
echo "Demo done:"
echo "  contact sheet (clean, spoilt, filtered, debug view): $demo/contact-sheet.png"
echo "  PSNR figures:                                        $demo/psnr.txt"
echo "  the whole middle frames:                             $demo/{noise,dust,photo,real}-{clean,spoilt,filtered,debug}.png"
echo "  the real clip and pelk's cleaning of it:             $demo/real-grain.mp4, $demo/real-cleaned.mp4"
