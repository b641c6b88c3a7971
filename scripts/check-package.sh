#!/usr/bin/env bash
# Installs the Debian package into this machine (as root), checks that the
# installed pelk runs and that ffmpeg's frei0r filter finds the installed
# plugin in the folder Debian's frei0r hosts search and gives pelk's frames,
# then purges the package again, leaving the machine as it was found.
#   bash scripts/check-package.sh dist/pelk_VERSION_ARCH.deb
set -euo pipefail

deb=$(realpath "${1:?usage: $0 PACKAGE.deb}")
package_version=$(dpkg-deb --field "$deb" Version)

if [ "$(id -u)" -ne 0 ]; then
  echo "package: installing needs root"
  exit 1
fi
# One install-check-purge at a time on this machine.
exec 9>/var/lock/pelk-package-check.lock
flock --wait 1800 9
if dpkg-query -W -f='${Status}' pelk 2>/dev/null | grep -q ' installed$'; then
  echo "package: a pelk package is installed on this machine already;" \
       "remove it (dpkg --purge pelk) to let this check install its own"
  exit 1
fi

scratch=$(mktemp -d)
purge() {
  apt-get -o DPkg::Lock::Timeout=900 purge -y -q pelk >"$scratch/purge.log" 2>&1 ||
    { cat "$scratch/purge.log"; echo "package: purging pelk failed"; }
  rm -rf "$scratch"
}
trap purge EXIT

# apt-get hands the file to dpkg -i, waiting for the lock other installs hold.
if ! apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "$deb" \
    >"$scratch/install.log" 2>&1; then
  cat "$scratch/install.log"
  echo "package: installing $deb failed"
  exit 1
fi

failures=0
fail() {
  echo "package: $*"
  failures=$((failures + 1))
}

for file in /usr/bin/pelk /usr/lib/frei0r-1/pelk.so /usr/share/kdenlive/effects/frei0r_pelk.xml \
            /usr/share/doc/pelk/Pelk.txt /usr/share/doc/pelk/copyright /usr/share/man/man1/pelk.1.gz; do
  dpkg -S "$file" >/dev/null 2>&1 || fail "$file is not installed by the package"
done

version=$(/usr/bin/pelk --version) || fail "the installed pelk --version failed"
[[ "$version" == "pelk $package_version (commit "*")" ]] ||
  fail "the installed pelk --version says '$version', the package is version $package_version"
# The AviSynth+ plugin in the folder an AviSynth+ built for /usr autoloads from.
avisynth_plugin=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)/avisynth/libpelk.so
dpkg -S "$avisynth_plugin" >/dev/null 2>&1 || fail "$avisynth_plugin is not installed by the package"
nm -D --defined-only "$avisynth_plugin" 2>/dev/null | grep -qw avisynth_c_plugin_init ||
  fail "$avisynth_plugin does not export avisynth_c_plugin_init"
zcat /usr/share/man/man1/pelk.1.gz | grep -qF -- '\-\-threads' ||
  fail "the manual page does not describe --threads"

# The same frames through ffmpeg's frei0r filter, which must find the plugin
# by itself (no FREI0R_PATH, an empty home), and through pelk --raw. The
# fourth byte of each pixel is left out: pelk writes it 0, ffmpeg the
# plugin's alpha.
size=64x48
source="testsrc2=size=$size:rate=25,noise=alls=24:allf=t+u,format=bgr0"
defaults="0.137931034|0.0344827586|1|0.0784313725|0.498039216|n|n"
raw_in=(-v error -f rawvideo -pix_fmt bgr0 -s "$size" -i)
raw_out=(-f rawvideo -pix_fmt bgr24)
ffmpeg -v error -f lavfi -i "$source" -frames:v 3 -f rawvideo -pix_fmt bgr0 "$scratch/noisy.bgr0"
ffmpeg "${raw_in[@]}" "$scratch/noisy.bgr0" "${raw_out[@]}" "$scratch/noisy.bgr24"
if /usr/bin/pelk --quiet --raw "$size" <"$scratch/noisy.bgr0" >"$scratch/pelk.bgr0"; then
  ffmpeg "${raw_in[@]}" "$scratch/pelk.bgr0" "${raw_out[@]}" "$scratch/pelk.bgr24"
else
  fail "the installed pelk --raw failed"
fi
if env -u FREI0R_PATH HOME="$scratch" ffmpeg "${raw_in[@]}" "$scratch/noisy.bgr0" \
    -vf "frei0r=filter_name=pelk:filter_params=$defaults" "${raw_out[@]}" "$scratch/frei0r.bgr24"; then
  cmp -s "$scratch/noisy.bgr24" "$scratch/frei0r.bgr24" &&
    fail "ffmpeg's frei0r filter left the frames as they were"
  cmp -s "$scratch/pelk.bgr24" "$scratch/frei0r.bgr24" ||
    fail "ffmpeg's frei0r filter with the installed plugin gave other frames than pelk"
else
  fail "ffmpeg's frei0r filter could not run the installed plugin"
fi

trap - EXIT
purge
for file in /usr/bin/pelk /usr/lib/frei0r-1/pelk.so "$avisynth_plugin"; do
  [ ! -e "$file" ] || fail "$file is still there after the package was purged"
done
if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "package: $(basename "$deb") installs, pelk $package_version and the frei0r plugin in ffmpeg work, and it purges cleanly"
