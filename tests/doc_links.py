#!/usr/bin/env python3
"""Check every relative link of the project's Markdown documents.

usage: doc_links.py ROOT [FILE.md...]

Without files, the documents checked are the *.md files at ROOT and every *.md file
under ROOT/doc. A link is relative when it has no scheme (https:, mailto:) and does not
start with //. Each one must name a file or directory inside ROOT that exists; a
fragment must name an anchor of the Markdown file it points into (a heading, by
GitHub's rules, or an HTML id or name), or a line (#L12, #L12-L20) of another file.
Without files, every page under ROOT/doc must also be linked from another document, so
that a reader can reach it. Prints one line per problem (FILE:LINE: TARGET: REASON for a
broken link, FILE: REASON for a page nothing links to) and exits 1 if there is any, 0
otherwise.
"""

import os
import re
import sys
import urllib.parse

FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})")
ATX_HEADING = re.compile(r"^ {0,3}(#{1,6})(?:[ \t]+(.*?))?(?:[ \t]+#+)?[ \t]*$")
SETEXT_UNDERLINE = re.compile(r"^ {0,3}(=+|-+)[ \t]*$")
CODE_SPAN = re.compile(r"(?<!`)(`+)(?!`)(.+?)(?<!`)\1(?!`)", re.DOTALL)
INLINE_DESTINATION = re.compile(r"\]\(\s*(<[^>\n]*>|[^)\s]*)(?:\s+(?:\"[^\"]*\"|'[^']*'))?\s*\)")
REFERENCE_DEFINITION = re.compile(r"^ {0,3}\[[^\]]+\]:[ \t]*(<[^>\n]*>|\S+)", re.MULTILINE)
HTML_ATTRIBUTE = re.compile(r"<[a-zA-Z][^>]*?\b(href|src)\s*=\s*\"([^\"]*)\"", re.DOTALL)
HTML_ANCHOR = re.compile(r"<[a-zA-Z][^>]*?\b(?:id|name)\s*=\s*\"([^\"]*)\"", re.DOTALL)
SCHEME = re.compile(r"^[a-zA-Z][a-zA-Z0-9+.-]*:")
LINE_FRAGMENT = re.compile(r"^L(\d+)(?:-L(\d+))?$")


def blank_code(text):
    """The text with fenced code blocks and code spans replaced by blanks, so that
    neither links nor headings are found in them; offsets and line numbers stay."""
    lines = text.split("\n")
    fence = None
    for i, line in enumerate(lines):
        match = FENCE.match(line)
        if fence is None:
            if match:
                fence = match.group(1)
                lines[i] = ""
        else:
            if match and match.group(1)[0] == fence[0] and len(match.group(1)) >= len(fence) \
                    and line.strip() == match.group(1):
                fence = None
            lines[i] = ""
    text = "\n".join(lines)
    return CODE_SPAN.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def heading_text(raw):
    """The text GitHub renders for a heading's Markdown: code spans keep their content,
    links and images their text, HTML tags and emphasis markers go."""
    text = re.sub(r"(`+)(.+?)\1", lambda m: m.group(2).strip(), raw)
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = re.sub(r"<[^>]+>", "", text)
    text = re.sub(r"(\*+|(?<!\w)_+|_+(?!\w))", "", text)
    return text


def slug(text):
    """GitHub's anchor for a heading: lower case, every character but letters, digits,
    underscores, hyphens and blanks removed, each blank a hyphen."""
    text = text.strip().lower()
    text = "".join(c for c in text if c.isalnum() or c in "_- ")
    return text.replace(" ", "-")


def anchors(path):
    """Every anchor of a Markdown file: its headings' slugs, numbered -1, -2, ... where
    they repeat, and the ids and names of its HTML elements."""
    with open(path, encoding="utf-8") as f:
        original = f.read()
    text = blank_code(original)
    raw_lines = original.split("\n")
    lines = text.split("\n")
    found = set()
    taken = {}

    def add(heading):
        base = slug(heading_text(heading))
        count = taken.get(base, 0)
        taken[base] = count + 1
        found.add(base if count == 0 else f"{base}-{count}")

    for i, line in enumerate(lines):
        if line.strip() == "" and raw_lines[i].strip() != "":
            continue  # a line of a code block
        match = ATX_HEADING.match(raw_lines[i])
        if match:
            add(match.group(2) or "")
        elif i > 0 and SETEXT_UNDERLINE.match(line) and lines[i - 1].strip() \
                and not ATX_HEADING.match(lines[i - 1]) \
                and not re.match(r"^ {0,3}([-*+|>]|\d+[.)])", lines[i - 1]):
            add(raw_lines[i - 1].strip())
    found.update(m.group(1) for m in HTML_ANCHOR.finditer(text))
    return found


def links(text):
    """(offset, destination) of every link, image and reference definition."""
    for m in INLINE_DESTINATION.finditer(text):
        yield m.start(1), m.group(1)
    for m in REFERENCE_DEFINITION.finditer(text):
        yield m.start(1), m.group(1)
    for m in HTML_ATTRIBUTE.finditer(text):
        yield m.start(2), m.group(2)


def check_file(root, path, anchor_cache, linked):
    """The problems of every link in `path`; adds to `linked` each other file it links to."""
    with open(path, encoding="utf-8") as f:
        text = blank_code(f.read())
    problems = []
    for offset, destination in sorted(links(text)):
        line = text.count("\n", 0, offset) + 1
        reason = check_link(root, path, destination, anchor_cache, linked)
        if reason:
            problems.append(f"{os.path.relpath(path, root)}:{line}: {destination}: {reason}")
    return problems


def check_link(root, path, destination, anchor_cache, linked):
    if destination.startswith("<") and destination.endswith(">"):
        destination = destination[1:-1]
    if destination == "":
        return "empty link"
    if SCHEME.match(destination) or destination.startswith("//"):
        return None
    target, _, fragment = destination.partition("#")
    target = urllib.parse.unquote(target.split("?", 1)[0])
    fragment = urllib.parse.unquote(fragment)
    if target == "":
        resolved = path
    elif target.startswith("/"):
        resolved = os.path.join(root, target.lstrip("/"))
    else:
        resolved = os.path.join(os.path.dirname(path), target)
    resolved = os.path.normpath(resolved)
    if os.path.relpath(resolved, root).startswith(os.pardir):
        return "points outside the repository"
    if not os.path.exists(resolved):
        return "no such file or directory"
    if resolved != path:
        linked.add(resolved)
    if not fragment:
        return None
    if os.path.isdir(resolved):
        return "a directory has no anchors"
    if resolved.endswith(".md"):
        if resolved not in anchor_cache:
            anchor_cache[resolved] = anchors(resolved)
        if fragment not in anchor_cache[resolved]:
            return f"no heading or anchor \"{fragment}\" in {os.path.relpath(resolved, root)}"
        return None
    line_match = LINE_FRAGMENT.match(fragment)
    if not line_match:
        return "only a line (#L12) can be named in a file that is not Markdown"
    with open(resolved, "rb") as f:
        line_count = f.read().count(b"\n") + 1
    last = int(line_match.group(2) or line_match.group(1))
    if last > line_count:
        return f"the file has {line_count} lines"
    return None


def documents(root):
    found = [os.path.join(root, n) for n in sorted(os.listdir(root)) if n.endswith(".md")]
    for directory, subdirectories, files in os.walk(os.path.join(root, "doc")):
        subdirectories.sort()
        found += [os.path.join(directory, n) for n in sorted(files) if n.endswith(".md")]
    return found


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    root = os.path.abspath(argv[1])
    files = [os.path.abspath(f) for f in argv[2:]] or documents(root)
    anchor_cache = {}
    linked = set()
    problems = []
    for path in files:
        problems += check_file(root, path, anchor_cache, linked)
    if not argv[2:]:
        guide = os.path.join(root, "doc") + os.sep
        problems += [f"{os.path.relpath(path, root)}: no other document links to this page"
                     for path in files if path.startswith(guide) and path not in linked]
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
