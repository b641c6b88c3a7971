#!/usr/bin/env bash
# Configures and builds the release programs and both Windows modules into
# dist/, packs the VirtualDub zip and the Debian package and lists their
# checksums. Build trees go to build/<name>.
set -euo pipefail
cd "$(dirname "$0")/.."

# All three trees write into the one dist/ the zip and the package are made
# from; a tree configured without PELK_DIST_DIR keeps to a folder of its own.
configure_and_build() {
  local name=$1
  shift
  cmake -S . -B "build/$name" -G Ninja "-DPELK_DIST_DIR=$PWD/dist" "$@" >/dev/null
  cmake --build "build/$name" --parallel "$(nproc)"
}

# The plugins' tests run in the VapourSynth and AviSynth+ builds of
# scripts/build-vapoursynth.sh and scripts/build-avisynth.sh, which
# scripts/run-tests.sh makes first. Without them (the main job does not make
# them) the trees leave those tests out, reported as skipped, which
# scripts/run-tests.sh counts as a failure.
tests_of() {
  if [ -e "$2" ]; then echo "-D$1=ON"; else echo "-D$1=OFF"; fi
}
vapoursynth=$(tests_of PELK_VAPOURSYNTH_TESTS build/vapoursynth/install/bin/vspipe)

configure_and_build native -DCMAKE_BUILD_TYPE=Release "$vapoursynth" \
  "$(tests_of PELK_AVISYNTH_TESTS build/avisynth/linux/lib/libavisynth.so)"
configure_and_build win32 -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake \
  "$(tests_of PELK_AVISYNTH_TESTS build/avisynth/win32/AviSynth.dll)"
configure_and_build win64 -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86_64.cmake \
  "$(tests_of PELK_AVISYNTH_TESTS build/avisynth/win64/AviSynth.dll)"

# The Windows part of dist/ as one zip for VirtualDub users, the Linux part
# as a Debian package, and the checksums of what users download.
cmake --build build/native --target windows-zip
cmake --build build/native --target debian-package
cmake --build build/native --target checksums
