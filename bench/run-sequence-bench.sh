#!/bin/bash
# Times pelk on a film scan: a sequence of 1080p 10-bit DPX pictures (the
# photographs of bench/make-real-frames.sh, each twice with new grain, 24
# pictures) cleaned into 16-bit TIFF pictures, against what a user runs
# without pelk's filter: ffmpeg converting the same sequence to TIFF, and
# ffmpeg's own denoisers on the way (hqdn3d at its defaults, nlmeans at its
# defaults). pelk runs at the defaults, every preset and auto. Every command
# runs on all cores, one after the other in turns, RUNS times each; prints
# each run, the medians and a table of ratios.
#
# nlmeans takes minutes here, so it runs once, in the first turn.
#
# The filter's own time is its work on these pictures spread over every
# core: the processor time (user and system) of pelk's cheapest filtered run
# over them, DPX to DPX, less that of the same run with --bypass, divided by
# the cores. pelk reads, filters and writes on threads of their own; the
# target is at most 1.25 times the conversion's wall time plus the filter's
# own time.
#
#   bash bench/run-sequence-bench.sh [PELK] [RUNS]   (default dist/bin/pelk, 3 runs)
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
pelk="${1:-$repo/dist/bin/pelk}"
runs="${2:-3}"
if [ ! -x "$pelk" ]; then
  echo "run-sequence-bench: $pelk is missing: build first (bash scripts/build-all.sh)" >&2
  exit 1
fi
real="$repo/build/real-frames"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
quiet=(-hide_banner -loglevel error -nostdin -y)

bash "$repo/bench/make-real-frames.sh" "$real"
mkdir "$work/scan"
# Numbered from a frame count, as scanners write them. The grain is that of
# the real frames' default set (Gaussian, strength 12 in 8-bit levels, new on
# every picture), made at 8 bits and stored at 10.
ffmpeg "${quiet[@]}" -framerate 12.5 -i "$real/clean-%02d.png" \
  -vf "fps=25,format=gbrp,noise=alls=12:allf=t:all_seed=4242,format=gbrp10le" \
  -start_number 86400 "$work/scan/scan_%06d.dpx"
pictures=$(ls "$work/scan" | wc -l)

seconds() { # COMMAND...: wall time of one run
  local start end
  start=$(date +%s.%N)
  "$@"
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'
}
processor() { # COMMAND...: user plus system time of one run, in seconds
  local TIMEFORMAT='%U %S' spent
  spent=$({ time "$@" >/dev/null 2>&1; } 2>&1)
  awk -v t="$spent" 'BEGIN { split(t, p, " "); printf "%.2f", p[1] + p[2] }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
fresh() { rm -rf "$work/out" && mkdir "$work/out"; }

in="$work/scan/scan_%06d.dpx"
convert=(ffmpeg "${quiet[@]}" -start_number 86400 -i "$in" -pix_fmt rgb48le "$work/out/o_%06d.tif")
hqdn3d=(ffmpeg "${quiet[@]}" -start_number 86400 -i "$in" -vf hqdn3d -pix_fmt rgb48le
  "$work/out/o_%06d.tif")
nlmeans=(ffmpeg "${quiet[@]}" -start_number 86400 -i "$in" -vf nlmeans -pix_fmt rgb48le
  "$work/out/o_%06d.tif")

echo "machine: $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "sequence: $pictures pictures of 1920x1080 10-bit DPX (gbrp10le), into 16-bit TIFF"
# The settings users run: the defaults, every preset and auto.
settings=(defaults grain heavy-grain compression dust auto)
options() { [ "$1" = defaults ] || echo "--preset $1"; }
declare -A times
for ((run = 1; run <= runs; run++)); do
  fresh; times[convert]+="$(seconds "${convert[@]}") "
  fresh; times[hqdn3d]+="$(seconds "${hqdn3d[@]}") "
  if ((run == 1)); then fresh; times[nlmeans]+="$(seconds "${nlmeans[@]}") "; fi
  fresh; times[bypass-cpu]+="$(processor "$pelk" --quiet --bypass "$in" "$work/out/o_%06d.dpx") "
  line="run $run: ffmpeg to TIFF $(echo ${times[convert]} | awk '{ print $NF }') s, hqdn3d $(echo ${times[hqdn3d]} | awk '{ print $NF }') s"
  for setting in "${settings[@]}"; do
    # shellcheck disable=SC2046
    fresh; times[$setting]+="$(seconds "$pelk" --quiet $(options "$setting") "$in" "$work/out/o_%06d.tif") "
    # shellcheck disable=SC2046
    fresh; times[$setting-cpu]+="$(processor "$pelk" --quiet $(options "$setting") "$in" "$work/out/o_%06d.dpx") "
    line+=", pelk $setting $(echo ${times[$setting]} | awk '{ print $NF }') s"
  done
  echo "$line"
done
declare -A m
for name in "${!times[@]}"; do m[$name]=$(printf '%s\n' ${times[$name]} | median); done
echo "medians: ffmpeg to TIFF ${m[convert]} s, ffmpeg hqdn3d to TIFF ${m[hqdn3d]} s," \
  "ffmpeg nlmeans to TIFF ${m[nlmeans]} s (one run); processor time of pelk --bypass to DPX ${m[bypass-cpu]} s"
echo "| Settings | pelk to TIFF | filter's own time | target ratio | x conversion | x hqdn3d | x nlmeans |"
for setting in "${settings[@]}"; do
  awk -v name="$setting" -v p="${m[$setting]}" -v c="${m[convert]}" -v f="${m[$setting-cpu]}" \
    -v b="${m[bypass-cpu]}" -v h="${m[hqdn3d]}" -v n="${m[nlmeans]}" -v cores="$(nproc)" 'BEGIN {
      own = (f - b) / cores; if (own < 0) own = 0
      printf "| %s | %.2f s | %.2f s | %.2fx | %.2fx | %.2fx | %.3fx |\n", name, p, own, p / (c + own), p / c, p / h, p / n
    }'
done
echo "target ratio: pelk's wall time over the conversion's plus the filter's own time (target at most 1.25x)"
