"""Checks that the command-line guide and `pelk --help` (from which the manual
page is made) name the same options: each option of the help has a row in the
guide's option tables, and each row names an option the help has; and that
the Range and Default of each setting in the guide, and of each numeric
setting in the plugins' guides, are the ones the help gives.

Run as: python3 check_cli_guide.py PELK GUIDE.md [PLUGIN_GUIDE.md...]
"""
import re
import subprocess
import sys

# "  --threads N   Filters ..." and "  -h, --help ..." in the help.
HELP_OPTION = re.compile(r"^  (?:-\w, )?(--[a-z][a-z-]*)")
# "| `--threads N` | ..." and "| `-h`, `--help` | ..." in the guide.
GUIDE_ROW = re.compile(r"^\|\s*(?:`-\w`,\s*)?`(--[a-z][a-z-]*)")
# The end of a setting's help: "(3 to 32, default 7)", "(any integer, default
# 20)" or "(default off)".
HELP_RANGE = re.compile(r"\((?:(.+?), )?default (\w+)\)\.$")


def HelpEntries(help_text):
    """Each option's whole description in the help, by option."""
    entries, option = {}, None
    for line in help_text.splitlines():
        start = HELP_OPTION.match(line)
        if start:
            option = start.group(1)
            entries[option] = line[start.end():].strip()
        elif option and line.startswith(" " * 22):
            entries[option] += " " + line.strip()
        else:
            option = None
    return entries


def Cells(line):
    return [cell.strip() for cell in line.strip().strip("|").split("|")]


def SettingFaults(help_text, guide_name, guide_lines, switches):
    """The settings whose Range or Default in a guide's tables differ from the
    help's. A table row names the setting first, as `--detection N` or as an
    argument `detection` (`allow_larger` for --allow-larger); `switches` says
    whether the guide writes switches as the help does ("switch", "off")."""
    entries = HelpEntries(help_text)
    faults, compared, columns = [], False, None
    for line in guide_lines:
        if not line.lstrip().startswith("|"):
            columns = None
            continue
        cells = Cells(line)
        if columns is None:
            columns = cells if "Range" in cells and "Default" in cells else []
            continue
        name = re.match(r"`(?:--)?([a-z][a-z_-]*)", cells[0])
        if not columns or not name or len(cells) != len(columns):
            continue
        option = "--" + name.group(1).replace("_", "-")
        stated = HELP_RANGE.search(entries.get(option, ""))
        if not stated or (not stated.group(1) and not switches):
            continue
        compared = True
        help_range = stated.group(1) or "switch"
        guide_range = cells[columns.index("Range")].replace("\u2013", " to ")
        guide_default = cells[columns.index("Default")]
        if guide_range == "any":
            guide_range = "any integer"
        if (guide_range, guide_default) != (help_range, stated.group(2)):
            faults.append(f"{guide_name}: {name.group(1)} has range '{guide_range}' and default "
                          f"'{guide_default}', pelk --help '{help_range}' and "
                          f"'{stated.group(2)}'")
    if not compared:
        faults.append(f"{guide_name}: found no setting with a range and default to compare")
    return faults


def main():
    pelk, guide = sys.argv[1], sys.argv[2]
    help_text = subprocess.run([pelk, "--help"], check=True, capture_output=True,
                               text=True).stdout
    in_help = {m.group(1) for m in map(HELP_OPTION.match, help_text.splitlines()) if m}
    with open(guide, encoding="utf-8") as file:
        guide_lines = file.read().splitlines()
    in_guide = {m.group(1) for m in map(GUIDE_ROW.match, guide_lines) if m}
    if not in_help:
        print("found no options in pelk --help")
        return 1
    faults = [f"{option}: in pelk --help, but no row in {guide}"
              for option in sorted(in_help - in_guide)]
    faults += [f"{option}: a row in {guide}, but not in pelk --help"
               for option in sorted(in_guide - in_help)]
    faults += SettingFaults(help_text, guide, guide_lines, switches=True)
    for host_guide in sys.argv[3:]:
        with open(host_guide, encoding="utf-8") as file:
            faults += SettingFaults(help_text, host_guide, file.read().splitlines(), False)
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print(f"{len(in_help)} options, each in pelk --help and in the guide, the settings' ranges "
          "and defaults the same in every guide")
    return 0


if __name__ == "__main__":
    sys.exit(main())
