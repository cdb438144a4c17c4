"""Fixtures for driving the built client from outside, as a user and a web driver would.

Everything runs against loopback: the demo ERP on the port and with the certificate that the
build has compiled in, a headless X display and a private session bus (those of
scripts/desktop-session.sh when the tests run inside it, otherwise started here), and a private
XDG_DATA_HOME per test. Every process started here is ended by its PID.
"""

import json
import os
import select
import signal
import socket
import ssl
import subprocess
import time
import urllib.request
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
BUILD_DIR = Path(os.environ.get("QUENDAL_BUILD_DIR", REPO / "build")).resolve()
BINARY = BUILD_DIR / "bin" / "quendal"
FIXTURES = REPO / "tests" / "fixtures"
PYTHON = "/usr/bin/python3"

WINDOW_TITLE = "Quendal ERP"
DATA_DIR_NAME = "com.quendal.erp"
AUTOMATION_VARIABLE = "BRIDGE_AUTOMATION"

# Upper bounds for every wait; generous because two busy cores start a web engine slowly.
START_TIMEOUT = 30
LOAD_TIMEOUT = 45
EXIT_TIMEOUT = 15


# --- small process helpers -------------------------------------------------------------------

def end_process(process, timeout=EXIT_TIMEOUT):
    """Ends a process we started, by its PID: SIGTERM, then SIGKILL if it lingers."""
    if process.poll() is not None:
        return process.returncode
    process.send_signal(signal.SIGTERM)
    try:
        return process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        return process.wait(timeout)


def read_line(process, timeout, what):
    """The next line a helper prints on stdout (unbuffered), or a failure naming the helper."""
    fd = process.stdout.fileno()
    deadline = time.monotonic() + timeout
    line = b""
    while not line.endswith(b"\n"):
        remaining = deadline - time.monotonic()
        ready, _, _ = select.select([fd], [], [], max(remaining, 0))
        chunk = os.read(fd, 1) if ready else b""
        if not chunk:
            end_process(process)
            pytest.fail(f"{what} did not start within {timeout} s")
        line += chunk
    return line.decode().strip()


def wait_until(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            pytest.fail(f"timed out after {timeout} s waiting for {what}")
        time.sleep(0.1)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


# --- what the build compiled in --------------------------------------------------------------

def cmake_cache_value(name):
    cache = BUILD_DIR / "CMakeCache.txt"
    if not cache.exists():
        return None
    for line in cache.read_text().splitlines():
        key, _, value = line.partition("=")
        if key.split(":")[0] == name:
            return value
    return None


@pytest.fixture(scope="session")
def build_settings():
    if not BINARY.exists():
        pytest.fail(f"no client at {BINARY}; build it first (scripts/test.sh does)")
    host = cmake_cache_value("QUENDAL_ERP_HOST") or ""
    certificate = cmake_cache_value("QUENDAL_ERP_CERTIFICATE") or ""
    name, _, port = host.rpartition(":")
    if name != "127.0.0.1" or not port.isdigit():
        pytest.fail(f"the build's ERP host is {host!r}; the e2e tier needs 127.0.0.1:PORT")
    if not certificate or not Path(certificate).exists():
        pytest.fail("the build pins no demo ERP certificate (QUENDAL_ERP_CERTIFICATE)")
    return {"port": int(port), "certificate": Path(certificate)}


# --- private desktop: X display and session bus ----------------------------------------------

def start_xvfb(width, height, started):
    """Starts an Xvfb with one screen of that size, adds it to `started` (to be ended by the
    caller) and returns its display number."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
         "-nolisten", "tcp", "-noreset"],
        pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    started.append(xvfb)
    os.close(write_end)
    with os.fdopen(read_end) as display_pipe:
        ready, _, _ = select.select([display_pipe], [], [], START_TIMEOUT)
        number = display_pipe.readline().strip() if ready else ""
    if not number:
        pytest.fail("Xvfb did not start")
    return number


@pytest.fixture(scope="session")
def desktop():
    """DISPLAY and DBUS_SESSION_BUS_ADDRESS of a private headless session."""
    if os.environ.get("QUENDAL_PRIVATE_SESSION") == "1" and os.environ.get("DISPLAY"):
        yield {"DISPLAY": os.environ["DISPLAY"],
               "DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"]}
        return
    started = []
    try:
        display = start_xvfb(1920, 1080, started)
        bus = subprocess.Popen(
            ["dbus-daemon", f"--config-file={FIXTURES / 'session.conf'}", "--nofork",
             "--nopidfile", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, bufsize=0)
        started.append(bus)
        address = read_line(bus, START_TIMEOUT, "the private session bus")
        yield {"DISPLAY": f":{display}", "DBUS_SESSION_BUS_ADDRESS": address}
    finally:
        for process in reversed(started):
            end_process(process)


@pytest.fixture(scope="session")
def x_display(desktop):
    from Xlib import display as xdisplay
    connection = xdisplay.Display(desktop["DISPLAY"])
    yield connection
    connection.close()


# --- the demo ERP -----------------------------------------------------------------------------

class Erp:
    """The running demo ERP and its request log."""

    def __init__(self, port, certificate):
        self.base = f"https://127.0.0.1:{port}"
        self._context = ssl.create_default_context(cafile=str(certificate))

    def _call(self, method, path):
        request = urllib.request.Request(self.base + path, method=method)
        with urllib.request.urlopen(request, context=self._context, timeout=10) as response:
            body = response.read()
        return json.loads(body) if body else None

    def requests(self):
        return self._call("GET", "/_log")

    def fetch(self, path):
        """The raw body of a GET, as the ERP sends it."""
        with urllib.request.urlopen(self.base + path, context=self._context, timeout=10) as response:
            return response.read()

    def clear(self):
        self._call("POST", "/_log/clear")

    def wait_for(self, method, path, timeout=LOAD_TIMEOUT, query=None):
        """The first logged request matching method and path (and query), waiting for it."""
        def find():
            for entry in self.requests():
                if entry["method"] == method and entry["path"] == path and (
                        query is None or entry["query"] == query):
                    return entry
            return None
        return wait_until(find, timeout, f"{method} {path} at the demo ERP")

    def wait_for_login_page(self, timeout=LOAD_TIMEOUT):
        """Waits for the login page's load beacon."""
        return self.wait_for("POST", "/beacon", timeout, query="page=login")


class ErpProcess:
    """The demo ERP's process on the build's port; tests may stop it and start it again."""

    def __init__(self, port, certificate):
        self._port = port
        self._certificate = certificate
        self._process = None

    def start(self):
        self._process = subprocess.Popen(
            [PYTHON, str(REPO / "tools" / "demo_erp.py"), "--port", str(self._port),
             "--cert-dir", str(self._certificate.parent)],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, bufsize=0)
        read_line(self._process, START_TIMEOUT, "the demo ERP")  # its certificate line
        listening = read_line(self._process, START_TIMEOUT, "the demo ERP")
        assert listening.startswith("listening "), listening

    @property
    def running(self):
        return self._process is not None

    def stop(self):
        if self._process is not None:
            end_process(self._process)
            self._process = None


@pytest.fixture(scope="session")
def erp_process(build_settings):
    process = ErpProcess(build_settings["port"], build_settings["certificate"])
    process.start()
    try:
        yield process
    finally:
        process.stop()


@pytest.fixture(scope="session")
def erp_server(build_settings, erp_process):
    return Erp(build_settings["port"], build_settings["certificate"])


@pytest.fixture
def erp(erp_server, erp_process):
    if not erp_process.running:  # a test that stopped it may have failed before starting it
        erp_process.start()
    erp_server.clear()
    return erp_server


# --- the client ---------------------------------------------------------------------------------

class Client:
    """One run of the client, started directly."""

    def __init__(self, process, stderr_path):
        self.process = process
        self.pid = process.pid
        self._stderr_path = stderr_path

    def stderr(self):
        return self._stderr_path.read_text(errors="replace")

    def wait(self, timeout=EXIT_TIMEOUT):
        return self.process.wait(timeout)

    def end(self):
        return end_process(self.process)


@pytest.fixture
def home(tmp_path):
    """A private HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR for one test."""
    paths = {"home": tmp_path / "home", "data": tmp_path / "data", "runtime": tmp_path / "runtime"}
    for path in paths.values():
        path.mkdir(mode=0o700)
    return paths


@pytest.fixture
def client_env(desktop, home):
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": str(home["home"]),
        "XDG_DATA_HOME": str(home["data"]),
        "XDG_RUNTIME_DIR": str(home["runtime"]),
        "LANG": "C.UTF-8",
        # The private bus has no accessibility bus to offer; this keeps GTK from asking.
        "NO_AT_BRIDGE": "1",
    }
    env.update(desktop)
    return env


LAUNCHER_NAMES = ("xdg-open", "gio", "gnome-open", "kde-open", "wslview")


@pytest.fixture
def launchers(tmp_path):
    """Recording stand-ins for every desktop launcher the opener may start, first on PATH.
    `launchers.env` goes to the client; `launchers.records()` lists what was started."""
    bin_dir = tmp_path / "launchers"
    record_dir = tmp_path / "launcher-records"
    bin_dir.mkdir()
    record_dir.mkdir()
    source = Path(__file__).resolve().parents[1] / "fixtures" / "opener" / "recording-launcher.sh"
    for name in LAUNCHER_NAMES:
        target = bin_dir / name
        target.write_bytes(source.read_bytes())
        target.chmod(0o755)

    class Launchers:
        env = {"PATH": f"{bin_dir}:{os.environ.get('PATH', '/usr/bin:/bin')}",
               "OPENER_TEST_RECORD_DIR": str(record_dir)}

        @staticmethod
        def records():
            return sorted(path.name for path in record_dir.iterdir())

    return Launchers


@pytest.fixture
def start_client(request, client_env, tmp_path):
    """Starts the client directly: start_client(args=(), env=overrides, cwd=None, wrapper=()).

    `wrapper` is a command that gets the client's path and arguments after its own and ends in
    an exec of them, so that the PID stays the client's."""
    clients = []
    request.node.quendal_clients = clients

    def start(args=(), env=None, cwd=None, wrapper=()):
        merged = dict(client_env)
        for key, value in (env or {}).items():
            if value is None:
                merged.pop(key, None)
            else:
                merged[key] = value
        stderr_path = tmp_path / f"client-{len(clients)}.stderr"
        with open(stderr_path, "wb") as stderr:
            process = subprocess.Popen([*wrapper, str(BINARY), *args], env=merged, cwd=cwd or tmp_path,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=stderr)
        client = Client(process, stderr_path)
        clients.append(client)
        return client

    yield start
    for client in clients:
        client.end()


# --- the client through WebKitWebDriver ------------------------------------------------------------

def child_pids(parent):
    pids = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == parent:
            pids.append(int(entry.name))
    return pids


def client_pid_under(driver_pid, binary=BINARY):
    for pid in child_pids(driver_pid):
        try:
            if Path(f"/proc/{pid}/exe").resolve() == Path(binary).resolve():
                return pid
        except OSError:
            continue
    return None


def end_pid(pid, timeout=EXIT_TIMEOUT):
    """Ends a process that the driver started for us, by its PID."""
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if not Path(f"/proc/{pid}").exists() or _is_zombie(pid):
            return
        time.sleep(0.05)
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def _is_zombie(pid):
    try:
        return (Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]) == "Z"
    except OSError:
        return True


class DriverSession:
    def __init__(self, driver, driver_process, client_pid, stderr_path, binary=BINARY):
        self.binary = binary
        self.driver = driver
        self.driver_process = driver_process
        self.client_pid = client_pid
        self._stderr_path = stderr_path

    def stderr(self):
        return self._stderr_path.read_text(errors="replace")


@pytest.fixture
def start_webdriver(request, client_env, tmp_path):
    """Starts the client through WebKitWebDriver with automation allowed; returns a session.

    start(args=(), env=None, binary=BINARY): `binary` selects another build of the client."""
    from selenium import webdriver
    from selenium.webdriver.remote.remote_connection import RemoteConnection
    from selenium.webdriver.webkitgtk.options import Options

    class ClientOptions(Options):
        # The driver would compare a browser name with what the client reports; ask for none.
        def to_capabilities(self):
            capabilities = super().to_capabilities()
            for key in ("browserName", "version", "platform"):
                capabilities.pop(key, None)
            return capabilities

    sessions = []
    request.node.quendal_clients = sessions
    # Bounds every WebDriver request, session creation included.
    RemoteConnection.set_timeout(LOAD_TIMEOUT)

    def start(args=(), env=None, binary=BINARY):
        port = free_port()
        merged = dict(client_env)
        for key, value in (env or {}).items():
            if value is None:
                merged.pop(key, None)
            else:
                merged[key] = value
        merged[AUTOMATION_VARIABLE] = "true"
        stderr_path = tmp_path / f"driver-{len(sessions)}.stderr"
        with open(stderr_path, "wb") as stderr:
            driver_process = subprocess.Popen(
                ["WebKitWebDriver", f"--port={port}"], env=merged, cwd=tmp_path,
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr)
        session = DriverSession(None, driver_process, None, stderr_path, binary)
        sessions.append(session)

        def listening():
            with socket.socket() as probe:
                return probe.connect_ex(("127.0.0.1", port)) == 0
        wait_until(listening, START_TIMEOUT, "WebKitWebDriver to listen")

        options = ClientOptions()
        options.binary_location = str(binary)
        for argument in args:
            options.add_argument(argument)
        session.driver = webdriver.Remote(command_executor=f"http://127.0.0.1:{port}",
                                          options=options)
        session.client_pid = wait_until(lambda: client_pid_under(driver_process.pid, binary),
                                        START_TIMEOUT, "the client under the driver")
        return session

    yield start
    for session in sessions:
        if session.driver is not None:
            try:
                session.driver.quit()
            except Exception:  # the client may be gone already; its PID is ended below anyway
                pass
        pid = session.client_pid or client_pid_under(session.driver_process.pid, session.binary)
        if pid:
            end_pid(pid)
        end_process(session.driver_process)


@pytest.fixture
def fake_portal(desktop):
    """Starts the fake desktop portal: fake_portal(color_scheme)."""
    started = []

    def start(color_scheme):
        env = dict(os.environ)
        env.update(desktop)
        portal = subprocess.Popen([PYTHON, str(FIXTURES / "fake_portal.py"),
                                   f"--color-scheme={color_scheme}"],
                                  env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, bufsize=0)
        started.append(portal)
        assert read_line(portal, START_TIMEOUT, "the fake portal") == "ready"
        return portal

    yield start
    for portal in started:
        end_process(portal)


# --- X helpers ------------------------------------------------------------------------------------

class X:
    def __init__(self, connection):
        from Xlib import X as xconst, Xatom
        self.connection = connection
        self._xconst = xconst
        self._xatom = Xatom
        self.net_wm_name = connection.intern_atom("_NET_WM_NAME")
        self.utf8 = connection.intern_atom("UTF8_STRING")
        self.wm_protocols = connection.intern_atom("WM_PROTOCOLS")
        self.wm_delete = connection.intern_atom("WM_DELETE_WINDOW")

    def title(self, window):
        try:
            prop = window.get_full_property(self.net_wm_name, self.utf8)
            if prop is not None:
                value = prop.value
                return value.decode() if isinstance(value, bytes) else str(value)
            name = window.get_wm_name()
            return name.decode() if isinstance(name, bytes) else name
        except Exception:  # the window may vanish while we look at it
            return None

    def windows_titled(self, title, pid=None):
        from Xlib.error import XError
        found = []
        pid_atom = self.connection.intern_atom("_NET_WM_PID")
        root = self.connection.screen().root
        for window in root.query_tree().children:
            try:
                if self.title(window) != title:
                    continue
                if window.get_attributes().map_state != self._xconst.IsViewable:
                    continue
                if pid is not None:
                    prop = window.get_full_property(pid_atom, self._xatom.CARDINAL)
                    if prop is None or prop.value[0] != pid:
                        continue
                found.append(window)
            except XError:
                continue
        return found

    def wait_for_window(self, title, pid, timeout=START_TIMEOUT):
        windows = wait_until(lambda: self.windows_titled(title, pid), timeout,
                             f"a window titled {title!r}")
        assert len(windows) == 1, f"expected one window titled {title!r}, found {len(windows)}"
        return windows[0]

    def size(self, window):
        geometry = window.get_geometry()
        return geometry.width, geometry.height

    def minimum_size(self, window):
        from Xlib import Xutil
        hints = window.get_wm_normal_hints()
        assert hints.flags & Xutil.PMinSize, "WM_NORMAL_HINTS has no minimum size"
        return hints.min_width, hints.min_height

    def click(self, window, button):
        """A real pointer button press and release over the middle of the window (XTEST)."""
        from Xlib.ext import xtest
        width, height = self.size(window)
        root = self.connection.screen().root
        position = root.translate_coords(window, width // 2, height // 2)
        xtest.fake_input(self.connection, self._xconst.MotionNotify, x=position.x, y=position.y)
        xtest.fake_input(self.connection, self._xconst.ButtonPress, button)
        xtest.fake_input(self.connection, self._xconst.ButtonRelease, button)
        self.connection.sync()

    def send_delete_window(self, window):
        """What a window manager sends when the user closes a window."""
        from Xlib.protocol import event
        protocols = window.get_wm_protocols() or []
        assert self.wm_delete in protocols, "the window does not take WM_DELETE_WINDOW"
        message = event.ClientMessage(
            window=window, client_type=self.wm_protocols,
            data=(32, [self.wm_delete, self._xconst.CurrentTime, 0, 0, 0]))
        window.send_event(message, event_mask=self._xconst.NoEventMask)
        self.connection.flush()


@pytest.fixture
def x(x_display):
    return X(x_display)


# --- reporting ------------------------------------------------------------------------------------

@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if report.failed:
        for index, client in enumerate(getattr(item, "quendal_clients", [])):
            try:
                text = client.stderr()
            except OSError:
                continue
            report.sections.append((f"client {index} stderr", text or "(empty)"))
