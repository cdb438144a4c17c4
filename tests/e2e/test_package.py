"""The executable of the .deb, extracted as dpkg would install it: it reports the Debian package
kind to a local page, its window's class is the desktop entry's StartupWMClass, the icon
theme finds its icon, and it speaks German from the catalogues the package carries."""

import configparser
import re
import subprocess

import pytest

from a11y import ON_THE_BUS, application, find_one
from conftest import BUILD_DIR, LOAD_TIMEOUT, WINDOW_TITLE
from test_window_keys import press

DESKTOP_ENTRY = "usr/share/applications/com.quendal.erp.desktop"


@pytest.fixture(scope="module")
def packaged_root(tmp_path_factory):
    debs = sorted((BUILD_DIR / "package").glob("quendal_*_amd64.deb"))
    if len(debs) != 1:
        pytest.fail(f"expected one .deb in {BUILD_DIR / 'package'}, found {len(debs)}; "
                    "scripts/test.sh builds it (scripts/package.sh)")
    root = tmp_path_factory.mktemp("packaged")
    subprocess.run(["dpkg-deb", "-x", str(debs[0]), str(root)], check=True)
    return root


def desktop_entry(root):
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(root / DESKTOP_ENTRY)
    return entry["Desktop Entry"]


def wm_class(window_id, display):
    """The window's WM_CLASS (instance, class) as xprop reads it from the X server."""
    output = subprocess.run(["xprop", "-display", display, "-id", str(window_id), "WM_CLASS"],
                            check=True, capture_output=True, text=True).stdout
    match = re.fullmatch(r'WM_CLASS\(STRING\) = "([^"]*)", "([^"]*)"\n', output)
    assert match, output
    return match.groups()


def test_packaged_client_is_the_debian_kind_with_the_desktop_entrys_window_class(
        start_webdriver, erp, x, desktop, packaged_root):
    session = start_webdriver(binary=packaged_root / "usr/bin/quendal")
    window = x.wait_for_window(WINDOW_TITLE, session.client_pid)
    erp.wait_for_login_page()

    driver = session.driver
    driver.get("quendal://localhost/")
    driver.set_script_timeout(LOAD_TIMEOUT)
    kinds = driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        Promise.all([window.__BRIDGE__.app.getBundleType(),
                     window.__BRIDGE__.core.invoke('plugin:app|bundle_type')])
          .then(done, (error) => done(['failed', String(error)]));""")
    assert kinds == ["deb", "deb"]

    instance, _ = wm_class(window.id, desktop["DISPLAY"])
    assert desktop_entry(packaged_root)["StartupWMClass"] == instance


def test_the_icon_theme_finds_the_packaged_icon_at_every_size(packaged_root, desktop):
    script = """
import sys, gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
theme = Gtk.IconTheme()
# The package's icons where dpkg puts them, the theme's own index where the system has it.
theme.set_search_path([sys.argv[1], "/usr/share/icons"])
theme.set_custom_theme("hicolor")
for size in (16, 32, 48, 128, 256, 512):
    info = theme.lookup_icon(sys.argv[2], size, 0)
    print(size, info.get_filename() if info else None)
"""
    icon = desktop_entry(packaged_root)["Icon"]
    output = subprocess.run(["/usr/bin/python3", "-c", script, str(packaged_root / "usr/share/icons"), icon],
                            check=True, capture_output=True, text=True,
                            env={"DISPLAY": desktop["DISPLAY"], "PATH": "/usr/bin:/bin"}).stdout
    found = dict(line.split(" ", 1) for line in output.splitlines())
    assert all(path.startswith(str(packaged_root)) for path in found.values()), found
    assert found["32"].endswith("/32x32/apps/com.quendal.erp.png")
    assert found["256"].endswith("/256x256/apps/com.quendal.erp.png")
    assert found["48"].endswith("/scalable/apps/com.quendal.erp.svg")


def test_the_packaged_client_reads_its_catalogues_from_the_package(start_webdriver, erp, x, desktop, packaged_root):
    for language in ("de", "fr"):
        assert (packaged_root / f"usr/share/locale/{language}/LC_MESSAGES/quendal.mo").is_file()
    # Nothing of the package is installed on this machine: the German words come from the
    # catalogues beside the unpacked executable.
    session = start_webdriver(binary=packaged_root / "usr/bin/quendal", env={**ON_THE_BUS, "LANGUAGE": "de"})
    window = x.wait_for_window(WINDOW_TITLE, session.client_pid)
    erp.wait_for_login_page()
    press(desktop, window, "ctrl+f")
    find_one(application(session.client_pid), "text", "In der Seite suchen")
