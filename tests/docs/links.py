"""Every relative link of README.md and docs/*.md resolves: the file it names exists, and the
heading its #anchor names is in that file, by the anchors a Markdown renderer such as GitHub's
gives headings. Links to other sites are not followed."""

import glob
import os
import re
import sys

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
SCHEME = re.compile(r"^[a-z][a-z0-9+.-]*:", re.I)


def prose(text):
    """The text without fenced blocks, indented code blocks and code spans, where brackets are
    no links."""
    text = re.sub(r"^```.*?^```", "", text, flags=re.S | re.M)
    text = re.sub(r"(^|\n\n)((    [^\n]*\n?)+)", r"\1", text)
    return re.sub(r"`[^`\n]*`", "", text)


def anchors(path):
    found, seen = set(), {}
    for line in prose(open(path).read()).splitlines():
        match = re.match(r"#{1,6} (.*)", line)
        if not match:
            continue
        slug = re.sub(r"[^\w\- ]", "", match.group(1).strip().lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        found.add(slug if count == 0 else "%s-%d" % (slug, count))
    return found


def broken(path):
    faults = []
    for target in LINK.findall(prose(open(path).read())):
        if SCHEME.match(target):
            continue
        file, _, anchor = target.partition("#")
        named = os.path.normpath(os.path.join(os.path.dirname(path), file)) if file else path
        if not os.path.exists(named):
            faults.append("%s: %s names %s, which does not exist" % (path, target, named))
        elif anchor and (not named.endswith(".md") or anchor not in anchors(named)):
            faults.append("%s: %s names no heading of %s" % (path, target, named))
    return faults


def main(root):
    documents = [os.path.join(root, "README.md")] + sorted(glob.glob(os.path.join(root, "docs", "*.md")))
    faults = [fault for path in documents for fault in broken(path)]
    for fault in faults:
        print(fault)
    print("%d documents checked" % len(documents))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
