#!/usr/bin/env python3
"""Checks the layering of native/ and prints one line per breach (file:line: why); exits 1 when
there is any.

- Each folder includes only the folders below it (ALLOWED); of native/app only startup_gtk.cpp,
  the start-up glue, includes gtk/.
- System libraries by family (SYSTEM_HEADERS): the engine (GTK, GDK, gdk-pixbuf, WebKit, its
  JavaScriptCore, libsoup, cairo) and libdbus-1 only in native/gtk/ (and the start-up glue);
  GIO, which holds GDBus, only in native/gtk/ and native/opener/ (its reveal over the session
  bus); GLib and GObject there and in native/shell/ and native/base/ (its GObject holders).

The build enforces the folder rule too (one library per layer, each seeing only the include
roots of the layers it links, and the start-up glue alone linking the gtk layer into app), and
hands the engine's and libdbus's include paths to the gtk layer only; this check also names the
place, and covers GLib and GIO, whose include path every layer above base reaches.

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
    "app": {"shell", "opener", "bridge", "web", "base"},
}
# Files that may include more than their folder: the start-up glue, the only part of app that
# is linked with the gtk layer.
GLUE_FILES = {"app/startup_gtk.cpp": {"gtk"}}

# System header families: the leading path of the include, and the folders that may use them.
SYSTEM_HEADERS = [
    ("the engine (GTK, GDK, WebKit, libsoup, cairo)",
     re.compile(r'#\s*include\s*<(gtk|gdk|gdk-pixbuf|webkit2|jsc|libsoup|cairo)/|#\s*include\s*<cairo\.h>'),
     {"gtk"}),
    ("libdbus-1", re.compile(r'#\s*include\s*<dbus/'), {"gtk"}),
    ("GIO", re.compile(r'#\s*include\s*<gio/'), {"gtk", "opener"}),
    ("GLib", re.compile(r'#\s*include\s*<(glib|glib-object|gmodule)\.h>|#\s*include\s*<(glib|gobject)/'),
     {"gtk", "opener", "shell", "base"}),
]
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
        glue = GLUE_FILES.get(relative, set())
        may_include = ALLOWED[folder] | glue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            for family, pattern, folders in SYSTEM_HEADERS:
                if pattern.search(line) and folder not in folders and not (glue and "gtk" in folders):
                    yield f"native/{relative}:{number}: {family} header outside native/{{{','.join(sorted(folders))}}}/: {line.strip()}"
            own = OWN_HEADER.search(line)
            if own and own.group(1) != folder and own.group(1) in ALLOWED and own.group(1) not in may_include:
                yield f"native/{relative}:{number}: {folder}/ may not include {own.group(1)}/: {line.strip()}"


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    found = list(breaches(root / "native"))
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
