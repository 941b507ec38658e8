"""The parts of a Markdown document that the document tests run as written."""

import re


def section(text, heading):
    """From heading to the next heading of its level or above."""
    level = len(heading) - len(heading.lstrip("#"))
    start = text.index("\n" + heading + "\n")
    end = re.compile(r"\n#{1,%d} " % level).search(text, start + len(heading) + 2)
    return text[start:end.start() if end else len(text)]


def blocks(text):
    """The indented code blocks of a piece of Markdown, without their indentation."""
    found, lines = [], []
    for line in text.split("\n") + [""]:
        if line.startswith("    ") or (lines and line == ""):
            lines.append(line[4:])
            continue
        if lines:
            found.append("\n".join(lines).strip("\n") + "\n")
            lines = []
    return [block for block in found if block.strip()]
