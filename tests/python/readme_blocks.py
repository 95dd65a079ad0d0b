"""The README's code blocks as recipes: each fenced block with its language, its line, the section it
stands in and the marker on the line before it (`<!-- recipe: KEY=VALUE ... -->`), and the input
files the README's `<!-- recipe-inputs: ... -->` comment names. doc/tests.md describes the markers."""
import re
import shlex

FENCE = re.compile(r"^```([A-Za-z0-9_+-]*)\s*$")
MARKER = re.compile(r"^<!--\s*recipe:(.*?)-->\s*$")
INPUTS = re.compile(r"<!--\s*recipe-inputs:(.*?)-->", re.S)
KEYS = {"id", "after", "creates", "prints", "same-as", "not-run", "run-by", "needs"}


class Block:
    """One fenced block: `language` ("" for none), `code`, `line` (of its opening fence, from 1),
    `section` (the heading above it) and `marker` (the marker's keys and values)."""

    def __init__(self, language, code, line, section, marker):
        self.language, self.code, self.line, self.section, self.marker = language, code, line, section, marker

    def where(self):
        return f"README line {self.line} ({self.section}, ```{self.language})"


def parse_marker(text, line):
    """The KEY=VALUE words of a marker; a key the tests do not know is an error, so that a misspelt
    marker does not quietly run a block as an unmarked one."""
    marker = {}
    for word in shlex.split(text):
        key, sep, value = word.partition("=")
        if not sep or key not in KEYS:
            raise ValueError(f"README line {line}: marker word {word!r} is not one of "
                             + ", ".join(sorted(k + "=" for k in KEYS)))
        marker[key] = value
    return marker


def blocks(text):
    """Every fenced block of a README's text, in order."""
    found, section, lines = [], "", text.split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("#"):
            section = line.lstrip("#").strip()
        fence = FENCE.match(line)
        if not fence:
            i += 1
            continue
        end = i + 1
        while end < len(lines) and not lines[end].startswith("```"):
            end += 1
        if end == len(lines):
            raise ValueError(f"README line {i + 1}: a code block is never closed")
        before = i - 1
        while before >= 0 and not lines[before].strip():
            before -= 1
        marked = MARKER.match(lines[before]) if before >= 0 else None
        marker = parse_marker(marked.group(1), before + 1) if marked else {}
        found.append(Block(fence.group(1).lower(), "\n".join(lines[i + 1:end]) + "\n", i + 1, section, marker))
        i = end + 1
    return found


def inputs(text):
    """The input files recipes name: {name in the recipes: "FILE" of the real files, or "fixture:KIND"}."""
    named = {}
    for comment in INPUTS.findall(text):
        for line in comment.strip().splitlines():
            name, sep, source = line.partition("=")
            if sep:
                named[name.strip()] = source.strip()
    return named


def section(text, heading):
    """The text from the heading line `heading` (any level) to the next heading of that level or higher."""
    match = re.search(r"^(#+) " + re.escape(heading) + r"\s*$", text, re.M)
    if not match:
        raise ValueError(f"no heading {heading!r} in the README")
    level = len(match.group(1))
    rest = text[match.end():]
    end = re.search(r"^#{1,%d} " % level, rest, re.M)
    return rest[:end.start()] if end else rest
