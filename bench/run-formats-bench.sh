#!/bin/bash
# Video mode on the pixel formats users' files come in, judged three ways, on
# a 1920x1080 yuv420p BT.709 H.264 clip of the real photographs with grain
# (bench/make-real-frames.sh's photographs, five frames each, 50 frames,
# grain added in YUV, temporal and uniform):
#  1. nothing lost: `pelk --bypass --lossless` on the clip converted to
#     each format of the list, through FFV1, against the input's decoded
#     frames (framemd5 of every frame);
#  2. loss into H.264: `pelk --bypass` at its default quality against a
#     plain `ffmpeg -c:v libx264 -crf 16 -preset medium` re-encode, each
#     plane's PSNR against the input;
#  3. speed: `pelk IN OUT` at the defaults, this pelk against an earlier
#     build (BEFORE), one after the other in turns, RUNS times each: into
#     H.264 (what a user runs), and, to show the filter's route alone,
#     raw video in and out (NUT, no codec work) for 8-bit yuv420p and for
#     yuv420p16le (the 16-bit path, this pelk only).
# Both pelks filter on THREADS threads (default 4; the machine is shared).
#
#   bash bench/run-formats-bench.sh BEFORE [PELK] [RUNS] [THREADS]
#     (PELK default dist/bin/pelk, 5 runs; BEFORE a pelk built from an
#     earlier commit, e.g. git archive COMMIT | tar -x -C DIR and a build there)
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
before="${1:?usage: run-formats-bench.sh BEFORE [PELK] [RUNS] [THREADS]}"
pelk="${2:-$repo/dist/bin/pelk}"
runs="${3:-5}"
threads="${4:-4}"
for program in "$before" "$pelk"; do
  if [ ! -x "$program" ]; then
    echo "run-formats-bench: $program is missing" >&2
    exit 1
  fi
done
real="$repo/build/real-frames"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
quiet=(-hide_banner -loglevel error -nostdin -y)
bt709=(-colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv)

bash "$repo/bench/make-real-frames.sh" "$real"
clip="$work/grain.mp4"
ffmpeg "${quiet[@]}" -framerate 5 -i "$real/clean-%02d.png" \
  -vf "fps=25,scale=out_color_matrix=bt709:out_range=tv,format=yuv420p,noise=alls=12:allf=t+u:all_seed=4242" \
  -frames:v 50 -c:v libx264 -crf 18 -preset fast "${bt709[@]}" "$clip"

echo "machine: $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "clip: 1920x1080 H.264 yuv420p BT.709, 50 frames; pelk on $threads threads"

echo "1. bypass through FFV1, every frame against the input's decoded frames:"
for format in yuv420p yuv422p yuv444p yuv420p10le yuv444p16le gray gray10le gbrp10le bgr0; do
  input="$work/in-$format.mkv"
  ffmpeg "${quiet[@]}" -i "$clip" -vf "format=$format" -c:v ffv1 "$input"
  "$pelk" --quiet --threads "$threads" --bypass "$input" "$work/out-$format.mkv"
  written=$(ffprobe -v error -select_streams v:0 -show_entries stream=pix_fmt -of csv=p=0 \
    "$work/out-$format.mkv")
  if cmp -s <(ffmpeg -nostdin -v error -i "$input" -map 0:v -f framemd5 - | grep -v '^#') \
            <(ffmpeg -nostdin -v error -i "$work/out-$format.mkv" -map 0:v -f framemd5 - |
              grep -v '^#'); then
    echo "  $format: written as $written, all 50 frames identical"
  else
    echo "  $format: written as $written, frames DIFFER"
  fi
  rm -f "$input" "$work/out-$format.mkv"
done

psnr() { # OUT: each plane's PSNR of OUT against the clip
  ffmpeg -hide_banner -nostdin -i "$1" -i "$clip" -lavfi "[0:v][1:v]psnr" -f null - 2>&1 |
    sed -n 's/.*PSNR y:\([0-9.inf]*\) u:\([0-9.inf]*\) v:\([0-9.inf]*\).*/Y \1 dB, U \2 dB, V \3 dB/p'
}
"$before" --quiet --threads "$threads" --bypass "$clip" "$work/before-bypass.mp4"
"$pelk" --quiet --threads "$threads" --bypass "$clip" "$work/now-bypass.mp4"
ffmpeg "${quiet[@]}" -i "$clip" -c:v libx264 -crf 16 -preset medium "$work/ffmpeg.mp4"
echo "2. PSNR against the input:"
echo "  ffmpeg -c:v libx264 -crf 16: $(psnr "$work/ffmpeg.mp4")"
echo "  pelk --bypass, before:       $(psnr "$work/before-bypass.mp4")"
echo "  pelk --bypass, now:          $(psnr "$work/now-bypass.mp4")"

raw8="$work/raw8.nut"
raw16="$work/raw16.nut"
ffmpeg "${quiet[@]}" -i "$clip" -c:v rawvideo "$raw8"
ffmpeg "${quiet[@]}" -i "$clip" -vf format=yuv420p16le -c:v rawvideo "$raw16"

# COMMAND...: "WALL CPU" seconds of one run, CPU being user plus system time
# of the process and its threads, which a loaded machine sways less.
seconds() {
  local TIMEFORMAT='%R %U %S' timing
  timing=$({ time "$@" >/dev/null 2>&1; } 2>&1)
  awk '{ printf "%.2f %.2f", $1, $2 + $3 }' <<<"$timing"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
raw=(--codec rawvideo)
cases=(h264_before h264_now raw_before raw_now raw_deep)
declare -A wall cpu
for ((run = 1; run <= runs; run++)); do
  for name in "${cases[@]}"; do
    case $name in
      h264_before) command=("$before" --quiet --threads "$threads" "$clip" "$work/b.mp4") ;;
      h264_now) command=("$pelk" --quiet --threads "$threads" "$clip" "$work/n.mp4") ;;
      raw_before) command=("$before" --quiet --threads "$threads" "${raw[@]}" "$raw8" "$work/b.nut") ;;
      raw_now) command=("$pelk" --quiet --threads "$threads" "${raw[@]}" "$raw8" "$work/n.nut") ;;
      raw_deep) command=("$pelk" --quiet --threads "$threads" "${raw[@]}" "$raw16" "$work/d.nut") ;;
    esac
    read -r w c <<<"$(seconds "${command[@]}")"
    wall[$name]+="$w "
    cpu[$name]+="$c "
  done
  line="run $run (wall/CPU s):"
  for name in "${cases[@]}"; do
    w=(${wall[$name]}) c=(${cpu[$name]})
    line+=" $name ${w[-1]}/${c[-1]}"
  done
  echo "$line"
done
m() { tr ' ' '\n' <<<"$1" | grep . | median; }
echo "3. medians (wall / CPU seconds):"
declare -A mw mc
for name in "${cases[@]}"; do
  mw[$name]=$(m "${wall[$name]}") mc[$name]=$(m "${cpu[$name]}")
  echo "  $name: ${mw[$name]} / ${mc[$name]}"
done
ratio() { # A B what: A's medians over B's
  awk -v aw="${mw[$1]}" -v bw="${mw[$2]}" -v ac="${mc[$1]}" -v bc="${mc[$2]}" -v what="$3" \
    'BEGIN { printf "  %s: %.2fx wall, %.2fx CPU\n", what, aw / bw, ac / bc }'
}
ratio h264_now h264_before "8-bit into H.264, now against before (target at most 1.00x)"
ratio raw_now raw_before "8-bit raw, now against before"
ratio raw_deep raw_now "16-bit raw against 8-bit raw, now (target at most 2x)"
probe() { ffprobe -v error -show_entries stream=pix_fmt -select_streams v:0 -of csv=p=0 "$1"; }
echo "  written as: H.264 before $(probe "$work/b.mp4"), now $(probe "$work/n.mp4");" \
  "raw $(probe "$work/n.nut"), 16-bit raw $(probe "$work/d.nut")"
