#!/usr/bin/env bash
# Builds the vendored AviSynth+ core for the tests: natively into
# build/avisynth/linux, and with the posix-thread mingw-w64 compilers into
# build/avisynth/win64 and build/avisynth/win32 (AviSynth.dll with the
# compiler's runtime DLLs beside it, where Wine finds them). A build of the
# same sources is kept: the second run does nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

source_dir=$root/third_party/avisynthplus-3.7.5-372-g1ffeb08c
work=${1:-build/avisynth}
work=$(mkdir -p "$work" && cd "$work" && pwd)

# The sources' own checksum decides whether a kept build is still theirs.
key=$(cd "$source_dir" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum | sha256sum)
key=${key%% *}

# The recipe's own version joins the key when the way of building changes.
key="$key recipe 3"

# build_one TARGET LIBRARY SOURCE [cmake options...]
build_one() {
  local target=$1 library=$2 source=$3
  shift 3
  local out="$work/$target"
  if [ -f "$out/$library" ] && [ "$(cat "$out/sources.sha256" 2>/dev/null)" = "$key" ]; then
    return 0
  fi
  echo "Building AviSynth+ ($target) from $source_dir into $out"
  rm -rf "$out"
  mkdir -p "$out"
  if [ "$source" != "$source_dir" ]; then
    prepare_source "$source"
  fi
  local log="$out/build.log"
  {
    nice cmake -S "$source" -B "$out/tree" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DENABLE_PLUGINS=OFF -DCMAKE_INSTALL_PREFIX="$out/install" "$@" &&
      nice ninja -C "$out/tree" -j"$(nproc)" install
  } >"$log" 2>&1 || {
    tail -n 40 "$log"
    echo "build-avisynth: the $target build failed; the whole log is $log" >&2
    exit 1
  }
  echo "$key" >"$out/sources.sha256.pending"
}

# finish TARGET LIBRARY: the library where the tests look for it.
finish() {
  local out="$work/$1"
  [ -f "$out/sources.sha256.pending" ] || return 0
  mv "$out/sources.sha256.pending" "$out/sources.sha256"
}

# AviSynth+ built by MSVC, the one users install, takes C plugins with
# __stdcall entry points on 32-bit Windows and exports its C functions
# undecorated; a 32-bit GCC build of the unchanged source uses __cdecl
# instead, and a plugin made for the users' AviSynth+ would corrupt its
# stack. The 32-bit core is therefore built from a copy whose C interface
# takes the MSVC convention (one line of avs/capi.h), its exports undecorated
# by the linker as avisynth.def does for MSVC, and a destructor declared
# without one.
prepare_source() {
  local copy=$1
  rm -rf "$copy"
  cp -r "$source_dir" "$copy"
  sed -i 's/^#  if defined(GCC) \&\& defined(X86_32)$/#  if 0 \/\* as MSVC: __stdcall \*\//' \
    "$copy/avs_core/include/avs/capi.h"
  # GCC, unlike MSVC, will not give a destructor a calling convention.
  sed -i 's/^  AVSC_CC ~C_VideoFilter();$/  ~C_VideoFilter();/' "$copy/avs_core/core/avisynth_c.cpp"
  grep -q '^#  if 0 /\* as MSVC' "$copy/avs_core/include/avs/capi.h" &&
    grep -q '^  ~C_VideoFilter();$' "$copy/avs_core/core/avisynth_c.cpp" || {
    echo "build-avisynth: avs/capi.h or core/avisynth_c.cpp no longer has the line to change" >&2
    exit 1
  }
}

build_one linux lib/libavisynth.so "$source_dir"
if [ -f "$work/linux/sources.sha256.pending" ]; then
  mkdir -p "$work/linux/lib"
  cp -a "$work/linux/install/lib"/libavisynth.so* "$work/linux/lib/"
  finish linux
fi

# The mingw runtime DLLs AviSynth.dll imports, copied beside it.
copy_runtime() {
  local out=$1 compiler=$2 dll
  for dll in libstdc++-6.dll libgcc_s_seh-1.dll libgcc_s_dw2-1.dll libgcc_s_sjlj-1.dll \
    libwinpthread-1.dll; do
    local path
    path=$("$compiler" -print-file-name="$dll")
    [ -f "$path" ] && cp "$path" "$out/"
  done
  return 0
}

for target in win64 win32; do
  if [ "$target" = win64 ]; then
    toolchain=$root/cmake/toolchain-mingw-x86_64.cmake compiler=x86_64-w64-mingw32-g++-posix
  else
    toolchain=$root/cmake/toolchain-mingw-i686.cmake compiler=i686-w64-mingw32-g++-posix
  fi
  if [ "$target" = win64 ]; then
    build_one "$target" AviSynth.dll "$source_dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain"
  else
    build_one "$target" AviSynth.dll "$work/$target/source" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_SHARED_LINKER_FLAGS_RELEASE=-Wl,--kill-at
  fi
  if [ -f "$work/$target/sources.sha256.pending" ]; then
    cp "$work/$target/tree/avs_core/AviSynth.dll" "$work/$target/"
    copy_runtime "$work/$target" "$compiler"
    finish "$target"
  fi
done
