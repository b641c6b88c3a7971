"""Checks that the command-line guide and `pelk --help` (from which the manual
page is made) name the same options: each option of the help has a row in the
guide's option tables, and each row names an option the help has.

Run as: python3 check_cli_guide.py PELK GUIDE.md
"""
import re
import subprocess
import sys

# "  --threads N   Filters ..." and "  -h, --help ..." in the help.
HELP_OPTION = re.compile(r"^  (?:-\w, )?(--[a-z][a-z-]*)")
# "| `--threads N` | ..." and "| `-h`, `--help` | ..." in the guide.
GUIDE_ROW = re.compile(r"^\|\s*(?:`-\w`,\s*)?`(--[a-z][a-z-]*)")


def main():
    pelk, guide = sys.argv[1], sys.argv[2]
    help_text = subprocess.run([pelk, "--help"], check=True, capture_output=True,
                               text=True).stdout
    in_help = {m.group(1) for m in map(HELP_OPTION.match, help_text.splitlines()) if m}
    with open(guide, encoding="utf-8") as file:
        in_guide = {m.group(1) for m in map(GUIDE_ROW.match, file) if m}
    if not in_help:
        print("found no options in pelk --help")
        return 1
    faults = [f"{option}: in pelk --help, but no row in {guide}"
              for option in sorted(in_help - in_guide)]
    faults += [f"{option}: a row in {guide}, but not in pelk --help"
               for option in sorted(in_guide - in_help)]
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print(f"{len(in_help)} options, each in pelk --help and in the guide")
    return 0


if __name__ == "__main__":
    sys.exit(main())
