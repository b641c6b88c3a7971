#!/usr/bin/env bash
# Runs the package script on copies of scripts/debian in which the package's
# description or its changelog's newest entry lacks the name of a file the
# package holds: it must refuse, naming what is missing and where, before it
# packs anything. A name is only asked for when the file is shipped.
#   bash check_package_names.sh SCRIPTS_DEBIAN_FOLDER SCRATCH
set -uo pipefail

source_folder=$1 scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch/files"
files=("$scratch"/files/{pelk,pelk.so,effect.xml,Pelk.txt,vapoursynth.so,avisynth.so})
touch "${files[@]}"
echo 0 >"$scratch/epoch"
failed=0

# Row: the file to change, the word taken out of it wherever it stands,
# whether the plugins are shipped, and what the script must say ("" for
# nothing about names).
rows=(
  "control.in|manual|plugins|the description in scripts/debian/control.in does not name the manual page"
  "control.in|VapourSynth|plugins|the description in scripts/debian/control.in does not name the VapourSynth plugin"
  "control.in|AviSynth+|plugins|does not name the AviSynth+ plugin"
  "control.in|Kdenlive|plugins|does not name the Kdenlive effect"
  "changelog|AviSynth+|plugins|the newest entry of scripts/debian/changelog does not name the AviSynth+ plugin"
  "changelog|frei0r|plugins|the newest entry of scripts/debian/changelog does not name the frei0r plugin"
  "changelog|user's|plugins|does not name the user's guide"
  "control.in|VapourSynth|no plugins|"
  "changelog|AviSynth+|no plugins|"
  "changelog|no such word|plugins|"
)
for row in "${rows[@]}"; do
  IFS='|' read -r file word plugins expected <<<"$row"
  copy="$scratch/debian"
  rm -rf "$copy" "$scratch/work"
  cp -r "$source_folder" "$copy"
  text=$(cat "$copy/$file")
  printf '%s\n' "${text//"$word"/something}" >"$copy/$file"
  arguments=("$scratch/pelk_1.0.0_amd64.deb" "$scratch/work" 1.0.0 "$scratch/epoch" "${files[@]:0:4}")
  [ "$plugins" = plugins ] && arguments+=("${files[@]:4:2}")
  errors=$(bash "$copy/make-package.sh" "${arguments[@]}" 2>&1 >/dev/null)
  status=$?
  if [ -n "$expected" ]; then
    if [ "$status" -eq 0 ] || [[ $errors != *"$expected"* ]] || [ -e "$scratch/work" ]; then
      echo "$file without '$word' ($plugins): expected a refusal saying '$expected' before any packing, got status $status:"
      echo "$errors"
      failed=1
    fi
  elif [[ $errors == *"does not name"* ]]; then
    echo "$file without '$word' ($plugins): refused for a name it need not hold:"
    echo "$errors"
    failed=1
  fi
done
rm -rf "$scratch"
[ "$failed" -eq 0 ] && echo "the package script asks its description and changelog to name what it ships"
exit "$failed"
