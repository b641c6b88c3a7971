#!/usr/bin/env bash
# Builds the vendored VapourSynth release (core library, Python module,
# vspipe) for the tests, into build/vapoursynth/install or the folder given.
# A build of the same sources is kept: the second run does nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

source_dir=third_party/vapoursynth-R65
work=${1:-build/vapoursynth}
work=$(mkdir -p "$work" && cd "$work" && pwd)
prefix="$work/install"

# The sources' own checksum decides whether the kept build is still theirs.
key=$(cd "$source_dir" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum | sha256sum)
key=${key%% *}
if [ -x "$prefix/bin/vspipe" ] && [ "$(cat "$work/sources.sha256" 2>/dev/null)" = "$key" ]; then
  exit 0
fi

echo "Building VapourSynth from $source_dir into $prefix"
rm -rf "$work/source" "$prefix" "$work/sources.sha256"
# autogen.sh and configure write into the tree, so they work on a copy.
cp -r "$source_dir" "$work/source"
log="$work/build.log"
(
  cd "$work/source"
  ./autogen.sh
  ./configure --prefix="$prefix" --disable-static
  make -j"$(nproc)"
  make install
) >"$log" 2>&1 || {
  tail -n 40 "$log"
  echo "build-vapoursynth: the build failed; the whole log is $log" >&2
  exit 1
}
echo "$key" >"$work/sources.sha256"
