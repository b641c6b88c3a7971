#!/usr/bin/env bash
# Packs the stripped Linux files of dist/ into the Debian package
# pelk_VERSION_ARCH.deb, checks it with lintian and only then puts it into
# dist/. Run by the native build's target debian-package:
#   make-package.sh OUT.deb WORKDIR VERSION EPOCH_FILE PELK FREI0R_PLUGIN KDENLIVE_EFFECT HELP_TEXT [VAPOURSYNTH_PLUGIN [AVISYNTH_PLUGIN]]
set -euo pipefail

if [ $# -lt 8 ] || [ $# -gt 10 ]; then
  echo "usage: $0 OUT.deb WORKDIR VERSION EPOCH_FILE PELK FREI0R_PLUGIN KDENLIVE_EFFECT HELP_TEXT [VAPOURSYNTH_PLUGIN [AVISYNTH_PLUGIN]]" >&2
  exit 2
fi
out=$1 work=$2 version=$3 epoch_file=$4 pelk=$5 frei0r_plugin=$6 kdenlive_effect=$7 help_text=$8
vapoursynth_plugin=${9:-}
avisynth_plugin=${10:-}
here=$(cd "$(dirname "$0")" && pwd)

# A stale package must not stay beside binaries it does not hold.
rm -f "$out"

# Each tool and the Debian package that has it.
missing=()
for needed in dpkg-deb:dpkg dpkg-shlibdeps:dpkg-dev lintian:lintian help2man:help2man \
              objdump:binutils gzip:gzip md5sum:coreutils; do
  command -v "${needed%%:*}" >/dev/null || missing+=("$needed")
done
if [ ${#missing[@]} -gt 0 ]; then
  for needed in "${missing[@]}"; do
    echo "Cannot make the Debian package: ${needed%%:*} is missing (Debian package ${needed##*:})." >&2
  done
  echo "Install them with: apt-get install $(printf '%s ' "${missing[@]##*:}")(or run scripts/setup-machine.sh as root)." >&2
  exit 1
fi
for file in "$pelk" "$frei0r_plugin" "$kdenlive_effect" "$help_text" $vapoursynth_plugin $avisynth_plugin; do
  if [ ! -f "$file" ]; then
    echo "Cannot make the Debian package: $file is missing." >&2
    exit 1
  fi
done

changelog_version=$(head -n 1 "$here/changelog" | sed -nE 's/^pelk \(([^)]+)\).*/\1/p')
if [ "$changelog_version" != "$version" ]; then
  echo "Cannot make the Debian package: scripts/debian/changelog begins with version" \
       "'$changelog_version', the build is version $version." >&2
  exit 1
fi

# The description and the changelog's newest entry name everything the
# package holds, so that neither falls behind what it ships.
shipped=("pelk command-line tool" "manual page" "frei0r plugin" "Kdenlive effect" "user's guide")
[ -n "$vapoursynth_plugin" ] && shipped+=("VapourSynth plugin")
[ -n "$avisynth_plugin" ] && shipped+=("AviSynth+ plugin")
description=$(sed -n '/^Description:/,$p' "$here/control.in" | tr -s ' \n' '  ')
newest_entry=$(sed -n '1,/^ -- /p' "$here/changelog" | tr -s ' \n' '  ')
unnamed=0
check_names() { # TEXT WHERE
  local name
  for name in "${shipped[@]}"; do
    if [[ $1 != *"$name"* ]]; then
      echo "Cannot make the Debian package: $2 does not name the $name it holds." >&2
      unnamed=1
    fi
  done
}
check_names "$description" "the description in scripts/debian/control.in"
check_names "$newest_entry" "the newest entry of scripts/debian/changelog"
[ "$unnamed" -eq 0 ] || exit 1

SOURCE_DATE_EPOCH=$(cat "$epoch_file")
export SOURCE_DATE_EPOCH
export LC_ALL=C.UTF-8 TZ=UTC
architecture=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)

rm -rf "$work"
root="$work/root"
doc="$root/usr/share/doc/pelk"
mkdir -p "$root/DEBIAN" "$root/usr/bin" "$root/usr/lib/frei0r-1" "$root/usr/share/man/man1" \
         "$root/usr/share/kdenlive/effects" "$doc"

install -m 0755 "$pelk" "$root/usr/bin/pelk"
# The folder Debian's ffmpeg and MLT search for frei0r plugins.
install -m 0644 "$frei0r_plugin" "$root/usr/lib/frei0r-1/pelk.so"
# The folder a VapourSynth installation for this architecture autoloads from.
vapoursynth_installed=""
if [ -n "$vapoursynth_plugin" ]; then
  vapoursynth_installed="usr/lib/$multiarch/vapoursynth/$(basename "$vapoursynth_plugin")"
  mkdir -p "$root/usr/lib/$multiarch/vapoursynth"
  install -m 0644 "$vapoursynth_plugin" "$root/$vapoursynth_installed"
fi
# AviSynth+ autoloads from LIBDIR/avisynth, its LIBDIR being Debian's
# multiarch one when it is built for /usr as a Debian package would be.
avisynth_installed=""
if [ -n "$avisynth_plugin" ]; then
  avisynth_installed="usr/lib/$multiarch/avisynth/$(basename "$avisynth_plugin")"
  mkdir -p "$root/usr/lib/$multiarch/avisynth"
  install -m 0644 "$avisynth_plugin" "$root/$avisynth_installed"
fi
install -m 0644 "$kdenlive_effect" "$root/usr/share/kdenlive/effects/frei0r_pelk.xml"
install -m 0644 "$help_text" "$doc/Pelk.txt"
install -m 0644 "$here/copyright" "$doc/copyright"
gzip -9n <"$here/changelog" >"$doc/changelog.gz"

# The manual page from pelk --help. The help names this machine's number of
# cores as the default thread count, which the manual must not; its further
# usage lines become the "or:" lines help2man reads as more synopses.
mkdir -p "$work/help"
cat >"$work/help/pelk" <<WRAPPER
#!/bin/sh
"$root/usr/bin/pelk" "\$@" | sed -E -e 's/, here [0-9]+\)/)/' -e 's/^       pelk /  or:  pelk /'
WRAPPER
chmod 0755 "$work/help/pelk"
help2man --no-info --section=1 --name="Pelk noise filter for video files, PNG pictures and raw video frames" \
  --output="$work/pelk.1" "$work/help/pelk"
gzip -9n <"$work/pelk.1" >"$root/usr/share/man/man1/pelk.1.gz"
chmod 0644 "$root/usr/share/man/man1/pelk.1.gz" "$doc/changelog.gz"

# The shared libraries the binaries link, as versioned dependencies.
mkdir -p "$work/debian"
printf 'Source: pelk\n\nPackage: pelk\nArchitecture: any\n' >"$work/debian/control"
binaries=(usr/bin/pelk usr/lib/frei0r-1/pelk.so)
[ -n "$vapoursynth_installed" ] && binaries+=("$vapoursynth_installed")
[ -n "$avisynth_installed" ] && binaries+=("$avisynth_installed")
depends=$(cd "$work" && dpkg-shlibdeps -O "${binaries[@]/#/root/}" | sed -n 's/^shlibs:Depends=//p')
if [ -z "$depends" ]; then
  echo "Cannot make the Debian package: dpkg-shlibdeps found no dependencies." >&2
  exit 1
fi

installed_size=$(du -sk --apparent-size --exclude=DEBIAN "$root" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@ARCHITECTURE@/$architecture/" \
    -e "s/@INSTALLED_SIZE@/$installed_size/" -e "s/@DEPENDS@/$depends/" \
    "$here/control.in" >"$root/DEBIAN/control"
(cd "$root" && find usr -type f | sort | xargs md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

# The same bytes from every build: one time stamp and one owner for every
# file; dpkg-deb sorts the entries itself.
find "$root" -type d -exec chmod 0755 {} +
find "$root" -exec touch --no-dereference --date="@$SOURCE_DATE_EPOCH" {} +
package="$work/$(basename "$out")"
dpkg-deb --root-owner-group -Zxz --build "$root" "$package" >/dev/null

# lintian fails on errors; its warnings and notes are shown.
lintian --fail-on error --display-info "$package"
mv "$package" "$out"
echo "Wrote $out"
