"""The client on a Wayland desktop: weston's headless compositor of scripts/desktop-session.sh
(pixman renderer, no input devices) shows the window, the ERP's login page loads through the
pinned certificate, the page runs in the sandbox, a download lands, and a screen reader finds the
window's own title bar and the page. Keys go through a second
weston on the X display (its X11 backend takes the X server's keyboard, which xdotool presses),
since the headless compositor has no keyboard to press."""

import os
import re
import subprocess
from pathlib import Path

import pytest

from a11y import ON_THE_BUS, application, find_all, find_one, names_in
from conftest import LOAD_TIMEOUT, START_TIMEOUT, WINDOW_TITLE, end_process, wait_until
from test_sandbox import mount_namespace, secret_in, web_processes
from test_window_keys import gets_of, xdotool


def on_wayland(runtime_dir, socket_name):
    """The client's environment on the compositor: no X display to fall back to."""
    return {"GDK_BACKEND": "wayland", "WAYLAND_DISPLAY": socket_name, "XDG_RUNTIME_DIR": str(runtime_dir),
            "DISPLAY": None}


@pytest.fixture
def headless_wayland():
    """The session's headless compositor: its environment for a client and its request log."""
    names = ("QUENDAL_WAYLAND_RUNTIME_DIR", "QUENDAL_WAYLAND_DISPLAY", "QUENDAL_WAYLAND_LOG")
    if not all(os.environ.get(name) for name in names):
        pytest.fail("no private Wayland compositor: run the e2e tier through scripts/desktop-session.sh")
    log = Path(os.environ["QUENDAL_WAYLAND_LOG"])

    class Compositor:
        env = on_wayland(os.environ["QUENDAL_WAYLAND_RUNTIME_DIR"], os.environ["QUENDAL_WAYLAND_DISPLAY"])
        start = log.stat().st_size  # this test's part of the log begins here

        @classmethod
        def requests(cls):
            with open(log, "rb") as file:
                file.seek(cls.start)
                return file.read().decode(errors="replace")

    return Compositor


TITLE_REQUEST = re.compile(r'client (0x[0-9a-f]+) rq xdg_toplevel@\d+\.set_title\("' + re.escape(WINDOW_TITLE) + r'"\)')


def shown_window(compositor):
    """The client (as the compositor names it) that titled a toplevel and drew into a buffer."""
    log = compositor.requests()
    for client in TITLE_REQUEST.findall(log):
        if re.search(rf"client {client} rq wl_surface@\d+\.attach\(wl_buffer@\d+", log):
            return client
    return None


def test_on_wayland_the_window_shows_the_erp_sandboxed_and_a_download_lands(
        start_webdriver, erp, home, headless_wayland):
    secret = secret_in(home["home"])
    session = start_webdriver(env=headless_wayland.env)
    driver = session.driver
    erp.wait_for_login_page()
    assert driver.current_url == f"{erp.base}/login"
    # The compositor's own record: the toplevel titled as configured, drawn into a buffer.
    wait_until(lambda: shown_window(headless_wayland), START_TIMEOUT, "the window on the compositor")
    assert not driver.execute_script("return document.title.includes('TLS') || document.title.includes('certificate');")

    (web,) = wait_until(lambda: web_processes(session.client_pid), LOAD_TIMEOUT, "the web process")
    assert mount_namespace(web) != mount_namespace(session.client_pid)
    assert not Path(f"/proc/{web}/root{secret}").exists()
    # Inside the sandbox the page's process sees the compositor's socket and nothing of HOME.
    socket = Path(headless_wayland.env["XDG_RUNTIME_DIR"]) / headless_wayland.env["WAYLAND_DISPLAY"]
    assert Path(f"/proc/{web}/root{socket}").is_socket()

    driver.execute_script("""
        const link = document.createElement('a');
        link.href = '/export.csv';
        document.body.append(link);
        link.click();""")
    expected = erp.fetch("/export.csv")
    saved = home["home"] / "Downloads" / "invoices.csv"
    wait_until(lambda: saved.exists() and saved.read_bytes() == expected, LOAD_TIMEOUT, "the download")


# --- keys through a compositor that has a keyboard ----------------------------------------------

@pytest.fixture
def wayland_on_x(desktop, tmp_path, x):
    """A weston of this test on the session's X display (X11 backend, pixman): its output is an
    X window, and keys pressed there with xdotool reach the focused Wayland window."""
    runtime = tmp_path / "wayland-on-x"
    runtime.mkdir(mode=0o700)
    socket_name = "wayland-keys"
    env = dict(os.environ)
    env.update(desktop)
    env["XDG_RUNTIME_DIR"] = str(runtime)
    env.pop("WAYLAND_DISPLAY", None)
    log = tmp_path / "weston-x11.log"
    weston = subprocess.Popen(
        ["weston", "--backend=x11-backend.so", "--use-pixman", "--width=1600", "--height=1000",
         f"--socket={socket_name}", "--no-config", "--idle-time=0", f"--log={log}"],
        env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
    try:
        wait_until(lambda: (runtime / socket_name).is_socket() or weston.poll() is not None, START_TIMEOUT,
                   "weston on the X display")
        if weston.poll() is not None:
            pytest.fail(f"weston on the X display ended: {log.read_text(errors='replace')}")

        def output_window():
            root = x.connection.screen().root
            found = [window for window in root.query_tree().children
                     if (x.title(window) or "").startswith("Weston Compositor")]
            return str(found[0].id) if found else None

        # The one output window of the only compositor on this private display.
        window = wait_until(output_window, START_TIMEOUT, "weston's output window")
        # The X keyboard focus moves to the output before any client maps: weston takes a focus
        # change only as a FocusIn followed by its KeymapNotify in one read, so a change that
        # arrives split (a loaded machine) would leave the client's window without the keyboard.
        # Later focus requests to the same window change nothing and send no events.
        xdotool(desktop, "windowfocus", "--sync", window)
        yield {"env": on_wayland(runtime, socket_name), "window": window}
    finally:
        end_process(weston)


def press_on(desktop, window, *keys):
    xdotool(desktop, "windowfocus", "--sync", window)
    xdotool(desktop, "key", "--delay", "80", *keys)


def test_on_wayland_f5_and_ctrl_r_reload_and_ctrl_f_finds(start_webdriver, erp, desktop, wayland_on_x):
    session = start_webdriver(env=wayland_on_x["env"])
    driver = session.driver
    erp.wait_for_login_page()
    window = wayland_on_x["window"]
    # The compositor gives the keyboard to the window it has just mapped; the page's first key
    # tells when that has happened.
    driver.execute_script("window.keys = []; document.addEventListener('keydown', (e) => keys.push(e.key));")

    def page_has_keyboard():
        press_on(desktop, window, "x")
        return driver.execute_script("return window.keys.includes('x');")
    wait_until(page_has_keyboard, START_TIMEOUT, "the keyboard at the page")

    for key in ("F5", "ctrl+r"):
        erp.clear()
        press_on(desktop, window, key)
        erp.wait_for("GET", "/login", timeout=20)
        erp.wait_for_login_page()
        assert len(gets_of(erp, "/login")) == 1, f"{key} reloaded more than once"

    height = driver.execute_script("return innerHeight;")
    press_on(desktop, window, "ctrl+f")
    wait_until(lambda: driver.execute_script("return innerHeight;") < height, 10, "the find bar")
    xdotool(desktop, "type", "--delay", "80", "sign")
    wait_until(lambda: driver.execute_script("return String(getSelection()).toLowerCase();") == "sign", 10,
               "the first match")
    press_on(desktop, window, "Escape")
    wait_until(lambda: driver.execute_script("return innerHeight;") == height, 10, "the find bar to close")


def test_on_wayland_a_screen_reader_finds_the_title_bar_and_the_page(start_client, erp, headless_wayland):
    client = start_client(env={**headless_wayland.env, **ON_THE_BUS})
    erp.wait_for_login_page()
    frame = find_one(application(client.pid), "frame", WINDOW_TITLE)
    # The client's own title bar on Wayland: the title and named buttons, then the page.
    assert find_all(frame, "label", WINDOW_TITLE)
    assert {"Minimize", "Maximize", "Close"} <= set(names_in(frame, "push button"))
    page = find_one(frame, "document web")
    assert find_all(page, "heading", "Sign in")


# --- a small output, as a laptop's with a panel ------------------------------------------------

def test_on_wayland_the_window_starts_within_the_output_leaving_room_for_panels(start_client, erp, tmp_path):
    """A compositor tells no client its panels: the window and its title bar start within the
    output less room for them, not across the whole output."""
    runtime = tmp_path / "small-output"
    runtime.mkdir(mode=0o700)
    socket_name = "wayland-small"
    log = tmp_path / "weston-small.log"
    weston = subprocess.Popen(
        ["weston", "--backend=headless-backend.so", "--use-pixman", "--width=1280", "--height=800",
         f"--socket={socket_name}", "--no-config", "--idle-time=0", f"--log={log}", "--logger-scopes=log,proto"],
        env={**os.environ, "XDG_RUNTIME_DIR": str(runtime)}, stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
    try:
        wait_until(lambda: (runtime / socket_name).is_socket() or weston.poll() is not None, START_TIMEOUT,
                   "a weston with a small output")
        if weston.poll() is not None:
            pytest.fail(f"the small weston ended: {log.read_text(errors='replace')}")
        start_client(env=on_wayland(runtime, socket_name))
        erp.wait_for_login_page()
        geometry = re.compile(r"xdg_surface@\d+\.set_window_geometry\((-?\d+), (-?\d+), (\d+), (\d+)\)")
        found = wait_until(lambda: geometry.findall(log.read_text(errors="replace")), START_TIMEOUT,
                           "the window's geometry")
        width, height = (int(value) for value in found[-1][2:])
        # The configured 1280 × 800 would fill the output; a 64-pixel margin is left on each side.
        assert width <= 1280 - 64 and height <= 800 - 64, found
        assert width >= 900 and height >= 600, found
    finally:
        end_process(weston)
