#!/usr/bin/env bash
# Builds the shipped files twice from the same sources, copied into two
# folders of different names, and checks that both dist/ folders hold the
# same files byte for byte: the modules, pelk, the plugins, the zip, the
# package and the checksums. The copies are the files git knows, as they
# lie in the working tree, and both carry this tree's commit and time stamp.
set -euo pipefail
cd "$(dirname "$0")/.."

top=build/reproducible
rm -rf "$top"
mkdir -p "$top"

# The commit and time stamp a build of this tree would take, so both copies
# (which are no repositories of their own) take the same.
cmake -DSOURCE_DIR="$PWD" -DVERSION=0.0.0 -DHEADER="$top/build_info.h" \
  -DEPOCH_FILE="$top/source_date_epoch" -P cmake/write_build_info.cmake
commit=$(sed -nE 's/^#define PELK_COMMIT "(.*)"$/\1/p' "$top/build_info.h")
SOURCE_DATE_EPOCH=$(cat "$top/source_date_epoch")
export SOURCE_DATE_EPOCH

# The sources as NUL-separated paths: what git knows, or outside git
# everything but the build trees and dist/.
source_files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard
  else
    find . \( -path ./build -o -path ./dist \) -prune -o -type f -print0
  fi
}

jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))

# Copies the sources into $1 and builds the shipped files there; its output
# goes to $1.log, shown when a step fails. Every step is chained, as errexit
# does not hold inside a function whose status is tested.
build_copy() {
  local copy=$1
  # The copies build the shipped files only, so the plugins' tests, which
  # need VapourSynth and AviSynth+ builds the copies lack, are left out.
  local common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DPELK_BENCH=OFF "-DPELK_BUILD_COMMIT=$commit"
    -DPELK_VAPOURSYNTH_TESTS=OFF -DPELK_AVISYNTH_TESTS=OFF)
  mkdir -p "$copy" &&
    source_files | tar --null --files-from=- --ignore-failed-read -cf - 2>/dev/null |
    tar -xf - -C "$copy" &&
    (
      cd "$copy" &&
        common+=("-DPELK_DIST_DIR=$PWD/dist") &&
        cmake -S . -B build/win32 "${common[@]}" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake &&
        cmake -S . -B build/win64 "${common[@]}" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86_64.cmake &&
        cmake -S . -B build/native "${common[@]}" &&
        cmake --build build/win32 --parallel "$jobs" --target pelk_module pelk_help pelk_avisynth &&
        cmake --build build/win64 --parallel "$jobs" --target pelk_module pelk_help pelk_avisynth &&
        cmake --build build/native --parallel "$jobs" --target pelk pelk_frei0r pelk_kdenlive_effect pelk_avisynth &&
        cmake --build build/native --target windows-zip &&
        cmake --build build/native --target debian-package &&
        cmake --build build/native --target checksums
    ) >"$copy.log" 2>&1 || { tail -n 40 "$copy.log"; return 1; }
}

first="$top/first"
second="$top/second-copy-with-a-longer-name"
for copy in "$first" "$second"; do
  if ! build_copy "$copy"; then
    echo "reproducible: building the copy in $copy failed"
    exit 1
  fi
  # Only dist/ is compared: the build trees go at once, which halves the
  # room the check needs.
  rm -rf "$copy/build"
done

# The same file names in both, and the same bytes in each.
(cd "$first/dist" && find . -type f | sort) >"$top/first.files"
(cd "$second/dist" && find . -type f | sort) >"$top/second.files"
if ! diff -u "$top/first.files" "$top/second.files"; then
  echo "reproducible: the two builds made different files"
  exit 1
fi
different=0
while read -r file; do
  if ! cmp -s "$first/dist/$file" "$second/dist/$file"; then
    echo "reproducible: ${file#./} differs between the two builds"
    different=1
  fi
done <"$top/first.files"
[ "$different" -eq 0 ] || exit 1
echo "reproducible: two builds in two folders gave the same $(wc -l <"$top/first.files") files:"
sed 's|^\./|  |' "$top/first.files"
rm -rf "$top"
