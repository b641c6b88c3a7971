"""Checks the relative links of README.md and docs/*.md: each must name a file
or folder of the repository, and each #anchor a heading of the page it points
to, as GitHub makes anchors from headings.

Run as: python3 check_links.py REPOSITORY
"""
import pathlib
import re
import sys
import urllib.parse

INLINE_LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE_LINK = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+.*)?$")
HEADING = re.compile(r"^\s{0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^\s{0,3}(```|~~~)")
INLINE_CODE = re.compile(r"(`+)(.+?)\1")


def ProseLines(text):
    """The lines outside fenced code blocks, with their numbers."""
    fenced = None
    for number, line in enumerate(text.splitlines(), start=1):
        fence = FENCE.match(line)
        if fence:
            if fenced is None:
                fenced = fence.group(1)
            elif fence.group(1) == fenced:
                fenced = None
            continue
        if fenced is None:
            yield number, line


def Anchor(heading):
    """GitHub's anchor of a heading: its text without markup, lower case,
    without punctuation, spaces as hyphens."""
    text = INLINE_CODE.sub(lambda match: match.group(2), heading)
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = re.sub(r"<[^>]+>", "", text)
    text = text.strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def Anchors(page):
    """Every anchor of a page; repeated headings get -1, -2, ... as on GitHub."""
    seen = {}
    anchors = set()
    for _, line in ProseLines(page.read_text(encoding="utf-8")):
        heading = HEADING.match(line)
        if not heading:
            continue
        anchor = Anchor(heading.group(2))
        count = seen.get(anchor, 0)
        seen[anchor] = count + 1
        anchors.add(anchor if count == 0 else f"{anchor}-{count}")
    return anchors


def Links(page):
    for number, line in ProseLines(page.read_text(encoding="utf-8")):
        prose = INLINE_CODE.sub("", line)
        for match in INLINE_LINK.finditer(prose):
            yield number, match.group(1)
        reference = REFERENCE_LINK.match(prose)
        if reference:
            yield number, reference.group(1)


def IsExternal(target):
    return re.match(r"^[a-zA-Z][a-zA-Z0-9+.-]*:", target) is not None or target.startswith("//")


def LinkFaults(repository, page):
    faults = []
    anchors_of = {}
    for number, target in Links(page):
        if not target or IsExternal(target):
            continue
        path_part, _, anchor = target.partition("#")
        path_part = urllib.parse.unquote(path_part)
        where = f"{page.relative_to(repository)}:{number}: {target}"
        if path_part.startswith("/"):
            faults.append(f"{where}: links are relative to the page, not to the repository root")
            continue
        linked = (page.parent / path_part).resolve() if path_part else page.resolve()
        if repository.resolve() not in (linked, *linked.parents):
            faults.append(f"{where}: points outside the repository")
            continue
        if not linked.exists():
            faults.append(f"{where}: no such file or folder")
            continue
        if not anchor:
            continue
        if linked.suffix != ".md" or not linked.is_file():
            faults.append(f"{where}: an anchor needs a Markdown page")
            continue
        if linked not in anchors_of:
            anchors_of[linked] = Anchors(linked)
        if urllib.parse.unquote(anchor) not in anchors_of[linked]:
            faults.append(f"{where}: no heading with the anchor #{anchor} in "
                          f"{linked.relative_to(repository.resolve())}")
    return faults


def main():
    repository = pathlib.Path(sys.argv[1])
    pages = [repository / "README.md", *sorted((repository / "docs").glob("**/*.md"))]
    faults = []
    links = 0
    for page in pages:
        links += sum(1 for _ in Links(page))
        faults += LinkFaults(repository, page)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} broken links")
        return 1
    print(f"{len(pages)} pages, {links} links, all resolve")
    return 0


if __name__ == "__main__":
    sys.exit(main())
