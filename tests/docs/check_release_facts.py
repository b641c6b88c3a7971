"""Checks what README.md and docs/*.md state about the release files against
the build: every version they name in a file name or a version line is the
build's, a version line names no particular commit (each build has its own),
and every paragraph or table row that names the VirtualDub zip and what it
holds lists exactly the zip's entries.

Run as: python3 check_release_facts.py REPOSITORY VERSION "ENTRY;ENTRY;..."
"""
import pathlib
import re
import sys

# Where a version is stated, and what each statement holds.
STATED_VERSIONS = [
    re.compile(r"Pelk-(\d+\.\d+\.\d+)-VirtualDub\.zip"),
    re.compile(r"pelk_(\d+\.\d+\.\d+)_\w+\.deb"),
    re.compile(r"`pelk (\d+\.\d+\.\d+) \(commit [^)`]*\)`"),
    re.compile(r"This release is version (\d+\.\d+\.\d+)"),
]
# A version line as pelk --version prints it, with the commit as the word
# COMMIT: "pelk 1.0.0 (commit COMMIT)".
VERSION_LINE = re.compile(r"`pelk \d+\.\d+\.\d+ \(commit ([^)`]*)\)`")
ZIP_NAME = re.compile(r"Pelk-[\d.]+-VirtualDub\.zip")
# An entry of the zip as the guides write it: `plugins64/Pelk.vdf`.
ZIP_ENTRY = re.compile(r"`([A-Za-z0-9+]+/Pelk\.[a-z]+)`")


def Blocks(text):
    """The paragraphs of a page, each table row a block of its own, with the
    number of the line each starts on."""
    blocks, lines, start = [], [], 0
    for number, line in enumerate(text.splitlines(), start=1):
        if line.lstrip().startswith("|"):
            if lines:
                blocks.append((start, " ".join(lines)))
                lines = []
            blocks.append((number, line))
        elif line.strip():
            if not lines:
                start = number
            lines.append(line.strip())
        elif lines:
            blocks.append((start, " ".join(lines)))
            lines = []
    if lines:
        blocks.append((start, " ".join(lines)))
    return blocks


def main():
    repository, version = pathlib.Path(sys.argv[1]), sys.argv[2]
    entries = set(filter(None, sys.argv[3].split(";")))
    pages = [repository / "README.md"] + sorted((repository / "docs").glob("*.md"))
    faults = []
    for page in pages:
        name = page.relative_to(repository)
        for start, block in Blocks(page.read_text(encoding="utf-8")):
            for pattern in STATED_VERSIONS:
                for stated in pattern.finditer(block):
                    if stated.group(1) != version:
                        faults.append(f"{name}:{start}: '{stated.group(0)}' states version "
                                      f"{stated.group(1)}; the build is {version}")
            for line in VERSION_LINE.finditer(block):
                if line.group(1) != "COMMIT":
                    faults.append(f"{name}:{start}: '{line.group(0)}' names a commit; write "
                                  f"COMMIT, as every build prints its own")
            listed = set(ZIP_ENTRY.findall(block))
            if ZIP_NAME.search(block) and listed and listed != entries:
                missing = ", ".join(sorted(entries - listed)) or "none"
                extra = ", ".join(sorted(listed - entries)) or "none"
                faults.append(f"{name}:{start}: lists the zip's contents, missing {missing}, "
                              f"not in the zip {extra}")
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print(f"{len(pages)} pages agree with version {version} and the zip's {len(entries)} entries")
    return 0


if __name__ == "__main__":
    sys.exit(main())
