#!/usr/bin/env python3
"""Checks that every callback GTK or WebKit runs in native/gtk/ is fenced by guarded()
(gtk/guard.hpp): prints one line per `on_<signal>` definition whose body does not call
guarded() (file:line: why) and exits 1 when there is any.

A callback is a static member named `on_<signal>`, whether defined out of its class
("void Windows::on_focus_in(...) {") or inside it ("static gboolean on_draw(...) {"); a
definition is a name, its parameter list, and then its body. A free function whose name starts
with on_ (on_main_thread()) is not one. An exception that unwinds out of
such a function reaches the toolkit's C frames and ends the process, so each body runs its work
inside guarded().

    tools/check_guarded.py [REPOSITORY]
"""

import pathlib
import re
import sys

NAME = re.compile(r"\b(?:[A-Za-z0-9_]+::)?on_[A-Za-z0-9_]+\s*\(")
QUALIFIERS = re.compile(r"\s*(?:noexcept|const|override|final)\b")


def strip_comments_and_strings(text: str) -> str:
    """The text with comments, string and character literals blanked (newlines kept), so that
    braces and names inside them do not count."""
    out = []
    i, n = 0, len(text)
    while i < n:
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end == -1 else end
            out.append(" " * (end - i))
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end == -1 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif text.startswith('R"', i):
            open_paren = text.find("(", i)
            delimiter = text[i + 2:open_paren]
            end = text.find(")" + delimiter + '"', open_paren)
            end = n if end == -1 else end + len(delimiter) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif text[i] in "\"'":
            quote, j = text[i], i + 1
            while j < n and text[j] != quote:
                j += 2 if text[j] == "\\" else 1
            out.append(" " * (j + 1 - i))
            i = j + 1
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def closing(text: str, at: int, opening: str, closing_char: str) -> int:
    """The index of the bracket that closes the one at `at`, or -1."""
    depth = 0
    for i in range(at, len(text)):
        if text[i] == opening:
            depth += 1
        elif text[i] == closing_char:
            depth -= 1
            if depth == 0:
                return i
    return -1


def unguarded(text: str):
    """(line, name) of each on_* definition in `text` whose body does not call guarded()."""
    code = strip_comments_and_strings(text)
    for match in NAME.finditer(code):
        params_end = closing(code, match.end() - 1, "(", ")")
        if params_end == -1:
            continue
        at = params_end + 1
        while True:
            qualifier = QUALIFIERS.match(code, at)
            if not qualifier:
                break
            at = qualifier.end()
        while at < len(code) and code[at].isspace():
            at += 1
        if at >= len(code) or code[at] != "{":
            continue  # a call, a declaration or a G_CALLBACK(on_...) reference
        line_start = code.rfind("\n", 0, match.start()) + 1
        if "::" not in match.group(0) and not re.search(r"\bstatic\b", code[line_start:match.start()]):
            continue  # a free function that happens to start with on_, not a member
        body_end = closing(code, at, "{", "}")
        body = code[at:body_end + 1]
        if not re.search(r"\bguarded\s*\(", body):
            yield code.count("\n", 0, match.start()) + 1, match.group(0).rstrip("( ").split("::")[-1]


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[1])
    breaches = []
    for path in sorted((root / "native" / "gtk").glob("*.cpp")):
        text = path.read_text(encoding="utf-8")
        for line, name in unguarded(text):
            breaches.append(f"{path.relative_to(root)}:{line}: {name} is a toolkit callback not fenced by guarded()")
    for breach in breaches:
        print(breach)
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main())
