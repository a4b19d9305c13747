#!/usr/bin/python3
"""The messages quoted on the help's troubleshooting page are the program's own.

Usage: check_troubleshooting.py PAGE SOURCE_DIR...

Each message is the first cell of a row. "..." stands for what the program fills in (a port, a
path, a reason); every part between them must be made of the string literals of the program's
sources as the program puts them together: the end of one literal, whole literals, then the start
of another. A quoted message the program no longer shows therefore fails.
"""
import html
import pathlib
import re
import sys

LITERAL = re.compile(r'(?:u8|[LuU])?"((?:[^"\\\n]|\\.)*)"')
ESCAPES = {'\\"': '"', "\\\\": "\\", "\\n": "\n", "\\t": "\t", "\\'": "'"}


def unescape(text):
    return re.sub(r"\\.", lambda m: ESCAPES.get(m.group(0), m.group(0)), text)


def literals_of(source):
    """The literals of a source file; adjacent ones ("a" "b") are joined as the compiler does."""
    found, last_end = [], None
    for match in LITERAL.finditer(source):
        text = unescape(match.group(1))
        if found and source[last_end:match.start()].strip() == "":
            found[-1] += text
        else:
            found.append(text)
        last_end = match.end()
    return found


def program_literals(directories):
    literals = set()
    for directory in directories:
        for path in pathlib.Path(directory).rglob("*"):
            if path.suffix in (".cpp", ".h") and "tests" not in path.parts:
                literals.update(t for t in literals_of(path.read_text(encoding="utf-8")) if t)
    return literals


def made_of(fragment, literals, prefixes, suffixes):
    """Whether the fragment is inside one literal or is a literal's end, whole literals and a
    literal's start, in this order."""
    if any(fragment in literal for literal in literals):
        return True
    lengths = sorted({len(literal) for literal in literals})
    starts = [i for i in range(1, len(fragment)) if fragment[:i] in suffixes]
    seen = set(starts)
    while starts:
        i = starts.pop()
        if fragment[i:] in prefixes:
            return True
        for length in lengths:
            j = i + length
            if j < len(fragment) and j not in seen and fragment[i:j] in literals:
                seen.add(j)
                starts.append(j)
    return False


def quoted_messages(page):
    text = pathlib.Path(page).read_text(encoding="utf-8")
    for cell in re.findall(r"<tr><td>(.*?)</td>", text, re.DOTALL):
        yield " ".join(html.unescape(re.sub(r"<[^>]*>", "", cell)).split())


def main():
    page, directories = sys.argv[1], sys.argv[2:]
    literals = program_literals(directories)
    prefixes = {literal[:i] for literal in literals for i in range(1, len(literal) + 1)}
    suffixes = {literal[i:] for literal in literals for i in range(len(literal))}
    messages = list(quoted_messages(page))
    unknown = [
        message
        for message in messages
        if not all(
            made_of(fragment, literals, prefixes, suffixes)
            for fragment in message.split("...")
            if fragment.strip()
        )
    ]
    for message in unknown:
        print(f"{page}: not a message of the program: {message}", file=sys.stderr)
    if not messages:
        print(f"{page}: no messages found", file=sys.stderr)
    if unknown or not messages:
        sys.exit(1)
    print(f"troubleshooting: {len(messages)} messages, all the program's own")


if __name__ == "__main__":
    main()
