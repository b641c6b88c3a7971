#!/usr/bin/env bash
# Renders the settings dialog as the user sees it: builds the 32-bit module
# and tests/virtualdub/dialog_show.exe, opens the dialog under Wine on a virtual X
# display, and writes a picture of just the dialog to docs/dialog.png.
#
#   bash scripts/render-dialog.sh [OUT.png]
#
# Builds in build/render-win32 (or PELK_RENDER_BUILD) and runs Wine in
# build/wine-render unless WINEPREFIX is set.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--on-display" ]; then
  # Inside xvfb-run: open the dialog, wait until it is drawn, capture it.
  out=$2
  exe=$3
  coproc SHOW { wine "$exe"; }
  pid=$SHOW_PID
  exec {from_show}<&"${SHOW[0]}" {to_show}>&"${SHOW[1]}"
  if ! read -r x y width height <&"$from_show"; then
    echo "render-dialog: the dialog did not open" >&2
    exit 1
  fi
  sleep 2
  import -window root -crop "${width}x${height}+${x}+${y}" +repage "$out"
  echo >&"$to_show"
  wait "$pid"
  exit
fi

out=${1:-docs/dialog.png}
build=${PELK_RENDER_BUILD:-build/render-win32}
export WINEPREFIX=${WINEPREFIX:-$PWD/build/wine-render}
export WINEDEBUG=-all

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake \
  -DPELK_WRITE_DIST=OFF -DPELK_BENCH=OFF -DPELK_AVISYNTH_TESTS=OFF >/dev/null
cmake --build "$build" --target dialog_show pelk_module >/dev/null
if [ ! -d "$WINEPREFIX" ]; then
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi
# The caption's close box is a glyph of Wine's Marlett font (Debian's
# fonts-wine), which Debian's Wine does not look for where the package puts
# it. Wine's Tahoma is left out: its metrics clip two of the labels, while
# the system's substitute font draws every label whole.
if [ -f /usr/share/wine/fonts/marlett.ttf ]; then
  cp -u /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
fi
# Xvfb runs no window manager: let Wine draw the caption and frame itself.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
wineserver -w
mkdir -p "$(dirname "$out")"
xvfb-run -a -s "-screen 0 800x600x24" bash "$0" --on-display "$out" "$build/tests/virtualdub/dialog_show.exe"
echo "render-dialog: wrote $out"
