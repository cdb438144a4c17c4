#!/usr/bin/env python3
"""Checks the layering of native/: each folder includes only the folders below it, and only the
engine glue includes GTK, GDK or WebKit headers. Prints one line per breach (file:line: why) and
exits 1 when there is any.

The build enforces the folder rule too (one library per layer, each seeing only the include
roots of the layers it links); this check also names the place and covers the engine headers,
which every layer could reach through the system include path.

    tools/check_layers.py [REPOSITORY]
"""

import pathlib
import re
import sys

# Which folders each folder may include, besides itself.
ALLOWED = {
    "base": set(),
    "web": {"base"},
    "bridge": {"base"},
    "opener": {"bridge", "base"},
    "shell": {"bridge", "web", "base"},
    "gtk": {"shell", "opener", "bridge", "web", "base"},
    "app": {"gtk", "shell", "opener", "bridge", "web", "base"},
}
# The only files that may include GTK, GDK or WebKit headers.
ENGINE_GLUE_FOLDERS = {"gtk"}
ENGINE_GLUE_FILES = {"app/startup_gtk.cpp"}
ENGINE_HEADER = re.compile(r'#\s*include\s*<(gtk|gdk|webkit2)/')
OWN_HEADER = re.compile(r'#\s*include\s*"([a-z_]+)/')


def breaches(native: pathlib.Path):
    for path in sorted(native.rglob("*")):
        if path.suffix not in (".cpp", ".hpp", ".h", ".c", ".in"):
            continue
        relative = path.relative_to(native).as_posix()
        folder = relative.split("/", 1)[0]
        if folder not in ALLOWED:
            yield f"native/{relative}:1: folder '{folder}' is not a known layer"
            continue
        glue = folder in ENGINE_GLUE_FOLDERS or relative in ENGINE_GLUE_FILES
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            if ENGINE_HEADER.search(line) and not glue:
                yield f"native/{relative}:{number}: engine header outside native/gtk/: {line.strip()}"
            own = OWN_HEADER.search(line)
            if own and own.group(1) != folder and own.group(1) in ALLOWED:
                if own.group(1) not in ALLOWED[folder]:
                    yield f"native/{relative}:{number}: {folder}/ may not include {own.group(1)}/: {line.strip()}"


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    found = list(breaches(root / "native"))
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
