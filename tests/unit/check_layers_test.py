#!/usr/bin/env python3
"""tools/check_layers.py run over scratch trees: each include the layer rules forbid is named
with its file and line, and each one they allow passes."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(__file__).resolve().parents[2] / "tools" / "check_layers.py"

# (file under native/, the include line, the breach it is reported as, or None when allowed)
CASES = [
    ("web/a.cpp", "#include <glib.h>", "GLib header outside native/{base,gtk,opener,shell}/"),
    ("bridge/a.cpp", "#include <glib-object.h>", "GLib header outside"),
    ("app/a.cpp", "#include <gobject/gobject.h>", "GLib header outside"),
    ("shell/a.cpp", "#include <gio/gio.h>", "GIO header outside native/{gtk,opener}/"),
    ("shell/a.cpp", "#include <dbus/dbus.h>", "libdbus-1 header outside native/{gtk}/"),
    ("opener/a.cpp", "#include <libsoup/soup.h>", "the engine (GTK, GDK, WebKit, libsoup, cairo) header outside"),
    ("shell/a.hpp", "#include <gdk-pixbuf/gdk-pixbuf.h>", "the engine"),
    ("app/config.cpp", '#include "gtk/application.hpp"', "app/ may not include gtk/"),
    ("shell/a.cpp", '#include "opener/plugin.hpp"', "shell/ may not include opener/"),
    ("opener/a.cpp", '#include "shell/facilities.hpp"', "opener/ may not include shell/"),
    ("bridge/a.cpp", '#include "web/mime.hpp"', "bridge/ may not include web/"),
    ("base/a.cpp", "#include <glib.h>", None),
    ("shell/a.cpp", "#include <glib.h>", None),
    ("opener/a.cpp", "#include <gio/gio.h>", None),
    ("gtk/a.cpp", "#include <dbus/dbus.h>", None),
    ("gtk/a.cpp", "#include <webkit2/webkit2.h>", None),
    ("app/startup_gtk.cpp", '#include "gtk/application.hpp"', None),
    ("app/a.cpp", '#include "shell/facilities.hpp"', None),
]


def run_check(relative: str, line: str):
    with tempfile.TemporaryDirectory() as root:
        path = pathlib.Path(root, "native", relative)
        path.parent.mkdir(parents=True)
        path.write_text(f"// scratch\n{line}\n", encoding="utf-8")
        done = subprocess.run([sys.executable, str(CHECK), root], capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout


class CheckLayersTest(unittest.TestCase):
    def test_each_case(self):
        for relative, line, breach in CASES:
            with self.subTest(file=relative, line=line):
                status, out = run_check(relative, line)
                if breach is None:
                    self.assertEqual((status, out), (0, ""))
                else:
                    self.assertEqual(status, 1, out)
                    self.assertIn(f"native/{relative}:2: {breach}", out)


if __name__ == "__main__":
    unittest.main()
