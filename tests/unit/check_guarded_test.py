#!/usr/bin/env python3
"""tools/check_guarded.py run over scratch trees: each toolkit callback whose body does not go
through guarded() is named with its file and line; fenced ones, and what only looks like one,
pass."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(__file__).resolve().parents[2] / "tools" / "check_guarded.py"

# (the code of native/gtk/a.cpp after its first line, the name reported, or None when it passes)
CASES = [
    ("void Part::on_destroy(GtkWidget*, gpointer self) {\n  static_cast<Part*>(self)->gone();\n}", "on_destroy"),
    ("gboolean Part::on_key(GtkWidget*, GdkEventKey* event, gpointer self)\n    noexcept {\n  return FALSE;\n}",
     "on_key"),
    ("struct Posted { static gboolean on_idle(gpointer p) { return run(p); } };", "on_idle"),
    # Nested braces of the body count; a mention in a comment or a string does not fence it.
    ("void Part::on_load(WebKitWebView*, gpointer) {\n  if (x) { y(); }\n  // guarded() later\n"
     "  log(\"guarded(\");\n}", "on_load"),
    ("void Part::on_destroy(GtkWidget*, gpointer self) {\n  guarded(\"a part's end\", [&] { gone(self); });\n}", None),
    ("gboolean Part::on_key(GtkWidget*, GdkEventKey*, gpointer self) {\n"
     "  return guarded(\"a key\", [&]() -> gboolean { return press(self); });\n}", None),
    # Declarations, references and calls are not definitions; a free function is no callback.
    ("  static void on_destroy(GtkWidget*, gpointer self);", None),
    ("  g_signal_connect(view, \"destroy\", G_CALLBACK(on_destroy), this);", None),
    ("  if (on_main_thread()) {\n    run();\n  }", None),
    ("bool on_main_thread() { return main == std::this_thread::get_id(); }", None),
]


def run_check(code: str):
    with tempfile.TemporaryDirectory() as root:
        path = pathlib.Path(root, "native", "gtk", "a.cpp")
        path.parent.mkdir(parents=True)
        path.write_text(f"// scratch\n{code}\n", encoding="utf-8")
        done = subprocess.run([sys.executable, str(CHECK), root], capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout


class CheckGuardedTest(unittest.TestCase):
    def test_each_case(self):
        for code, name in CASES:
            with self.subTest(code=code):
                status, out = run_check(code)
                if name is None:
                    self.assertEqual((status, out), (0, ""))
                else:
                    self.assertEqual(status, 1, out)
                    self.assertIn(f"native/gtk/a.cpp:2: {name} is a toolkit callback not fenced by guarded()", out)


if __name__ == "__main__":
    unittest.main()
