#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-machine.sh
bash scripts/build-all.sh

# The main job: the demo, which cleans a noisy and a dusty clip and shows
# the result.
bash scripts/run-demo.sh dist

echo
echo "What dist/ holds:"
echo "  VirtualDub module, 32-bit:  $PWD/dist/plugins/Pelk.vdf (with Pelk.txt)"
echo "  VirtualDub module, 64-bit:  $PWD/dist/plugins64/Pelk.vdf (with Pelk.txt)"
echo "  AviSynth+ plugin, 32-bit:   $PWD/dist/avisynth/Pelk.dll"
echo "  AviSynth+ plugin, 64-bit:   $PWD/dist/avisynth64/Pelk.dll"
for zip in dist/Pelk-*-VirtualDub.zip; do
  echo "  both, to unpack into VirtualDub's folder: $PWD/$zip"
done
echo "  command-line tool:          $PWD/dist/bin/pelk"
if [ -f dist/lib/frei0r-1/pelk.so ]; then
  echo "  frei0r plugin:              $PWD/dist/lib/frei0r-1/pelk.so"
  echo "  its Kdenlive effect:        $PWD/dist/share/kdenlive/effects/frei0r_pelk.xml"
fi
if [ -f dist/lib/vapoursynth/libpelk.so ]; then
  echo "  VapourSynth plugin:         $PWD/dist/lib/vapoursynth/libpelk.so"
fi
if [ -f dist/lib/avisynth/libpelk.so ]; then
  echo "  AviSynth+ plugin:           $PWD/dist/lib/avisynth/libpelk.so"
fi
for package in dist/pelk_*.deb; do
  echo "  all of the Linux part, as a Debian package: $PWD/$package"
done
echo "  checksums of the files:     $PWD/dist/SHA256SUMS (cd dist && sha256sum -c SHA256SUMS)"
