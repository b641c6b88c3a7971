"""Runs the demo and checks that docs/demo.md shows what it printed and that
docs/demo-sheet.png (the contact sheet of docs/demo.md and the README) holds
the pictures of the contact sheet it made. With --update it writes them there
instead, after a change that changes the demo's pictures on purpose.

Run as: python3 check_demo_figures.py REPOSITORY DIST [--update]
"""
import pathlib
import re
import shutil
import subprocess
import sys

# The demo's printout in docs/demo.md: the fenced block after "prints:".
PRINTOUT = re.compile(r"(prints:\n\n```\n)(.*?)(```\n)", re.S)
# The gains the text quotes from the table, as "(+18 dB)" after the dust's
# specks and "+2.1 dB on this clip" for the photograph.
DUST_GAIN = re.compile(r"removes every speck from them \(\+(\d+) dB\)")
PHOTO_GAIN = re.compile(r"\+(\d+\.\d) dB on\s+this clip")


def PictureHash(path):
    """The MD5 of a picture's decoded pixels, whatever its PNG coding."""
    run = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", str(path), "-f", "md5", "-"],
                         check=True, capture_output=True, text=True)
    return run.stdout.strip()


def Gains(printout):
    """Each clip's gain from filtering, in dB, by the clip's name."""
    gains = {}
    for line in printout.splitlines():
        fields = line.split()
        if len(fields) >= 4 and re.fullmatch(r"\d+\.\d\d", fields[-1]):
            gains[fields[0]] = float(fields[-1]) - float(fields[-2])
    return gains


def main():
    repository, dist = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    update = sys.argv[3:] == ["--update"]
    subprocess.run(["bash", str(repository / "scripts/run-demo.sh"), str(dist)], check=True,
                   stdout=subprocess.DEVNULL)
    printed = (dist / "demo/psnr.txt").read_text(encoding="utf-8")
    made_sheet = dist / "demo/contact-sheet.png"
    guide_path = repository / "docs/demo.md"
    sheet_path = repository / "docs/demo-sheet.png"
    guide = guide_path.read_text(encoding="utf-8")

    if update:
        guide = PRINTOUT.sub(lambda m: m.group(1) + printed + m.group(3), guide, count=1)
        gains = Gains(printed)
        guide = DUST_GAIN.sub(lambda m: m.group(0).replace(m.group(1), f"{gains['dust']:.0f}"),
                              guide, count=1)
        guide = PHOTO_GAIN.sub(lambda m: m.group(0).replace(m.group(1), f"{gains['photo']:.1f}"),
                               guide, count=1)
        guide_path.write_text(guide, encoding="utf-8")
        shutil.copyfile(made_sheet, sheet_path)
        print(f"wrote the demo's figures into {guide_path} and its contact sheet to {sheet_path}")
        return 0

    faults = []
    shown = PRINTOUT.search(guide)
    if not shown:
        faults.append(f"{guide_path}: no fenced block after \"prints:\" with the demo's printout")
    elif shown.group(2) != printed:
        faults.append(f"{guide_path} shows\n{shown.group(2)}but the demo printed\n{printed}")
    gains = Gains(printed)
    for pattern, clip, digits in ((DUST_GAIN, "dust", 0), (PHOTO_GAIN, "photo", 1)):
        quoted = pattern.search(guide)
        expected = f"{gains[clip]:.{digits}f}"
        if not quoted:
            faults.append(f"{guide_path}: found no gain quoted for the {clip} clip")
        elif quoted.group(1) != expected:
            faults.append(f"{guide_path} quotes +{quoted.group(1)} dB for the {clip} clip; "
                          f"the demo's table gives +{expected}")
    if PictureHash(sheet_path) != PictureHash(made_sheet):
        faults.append(f"{sheet_path} is not the contact sheet the demo made ({made_sheet})")
    for fault in faults:
        print(fault)
    if faults:
        print("If the change is meant: python3 tests/docs/check_demo_figures.py . DIST --update")
        return 1
    print("docs/demo.md and docs/demo-sheet.png show what the demo printed and made")
    return 0


if __name__ == "__main__":
    sys.exit(main())
