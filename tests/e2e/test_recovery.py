"""Nothing is lost when things go wrong: each fault injected for real into the running client
(its engine processes killed by PID, the ERP stopped and started, a cookie file cut short) and
downloads of one name saved again and again."""

import os
import signal
import stat
from pathlib import Path

import pytest

from a11y import ON_THE_BUS, application, find_all
from conftest import DATA_DIR_NAME, LOAD_TIMEOUT, START_TIMEOUT, WINDOW_TITLE, end_pid, wait_until

ERP_URL = "https://127.0.0.1:{port}"
GREET_SCRIPT = """
const done = arguments[arguments.length - 1];
window.__BRIDGE__.core.invoke("greet", { name: "Ada" }).then(
  (value) => done("answered " + value), (error) => done(String(error)));
"""


def descendants(pid):
    """Every process below pid (the engine's helpers may sit under a sandbox launcher)."""
    children = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                parent = int((entry / "stat").read_text().rsplit(")", 1)[1].split()[1])
            except OSError:
                continue
            children.setdefault(parent, []).append(int(entry.name))
    found, pending = [], [pid]
    while pending:
        for child in children.get(pending.pop(), []):
            found.append(child)
            pending.append(child)
    return found


def engine_process(client_pid, name):
    """The PID of the client's engine helper named name, or None."""
    for pid in descendants(client_pid):
        try:
            if os.path.basename(os.readlink(f"/proc/{pid}/exe")) == name:
                return pid
        except OSError:
            continue
    return None


def kill_engine_process(client_pid, name, not_pid=None):
    pid = wait_until(lambda: (p := engine_process(client_pid, name)) and p != not_pid and p,
                     LOAD_TIMEOUT, f"the client's {name}")
    os.kill(pid, signal.SIGKILL)
    return pid


def sign_in(driver, erp):
    erp.wait_for_login_page()
    driver.find_element("id", "sign-in").click()
    wait_until(lambda: driver.current_url.endswith("/home"), LOAD_TIMEOUT, "the home page")
    erp.wait_for("POST", "/beacon", query="page=home")


def signed_in(driver):
    try:
        return driver.find_element("id", "status").text.startswith("Signed in as")
    except Exception:  # the document may be between loads
        return False


def element_text(driver, element_id):
    try:
        return driver.find_element("id", element_id).text
    except Exception:
        return None


def press_return(x, window):
    """A real Return key over the window (XTEST), the pointer resting on it."""
    from Xlib import X as xconst, XK
    from Xlib.ext import xtest
    width, height = x.size(window)
    position = x.connection.screen().root.translate_coords(window, width // 2, 10)
    xtest.fake_input(x.connection, xconst.MotionNotify, x=position.x, y=position.y)
    keycode = x.connection.keysym_to_keycode(XK.string_to_keysym("Return"))
    xtest.fake_input(x.connection, xconst.KeyPress, keycode)
    xtest.fake_input(x.connection, xconst.KeyRelease, keycode)
    x.connection.sync()


def test_a_crashed_page_comes_back_signed_in_and_a_crash_loop_stops_at_our_page(start_webdriver, erp, x):
    # On the accessibility bus, so that our page is seen when it is shown.
    session = start_webdriver(env=ON_THE_BUS)
    sign_in(session.driver, erp)
    window = x.wait_for_window(WINDOW_TITLE, session.client_pid)
    # The web driver's session ends with the page's process: from here on, the ERP's log and
    # the X server tell what the window does.

    erp.clear()
    first = kill_engine_process(session.client_pid, "WebKitWebProcess")
    beacon = erp.wait_for("POST", "/beacon", query="page=home")
    assert "erp_session=" in (beacon["cookie"] or "")

    # A second end within 30 s: no reload loop, our page with its "Reload" button instead.
    erp.clear()
    kill_engine_process(session.client_pid, "WebKitWebProcess", not_pid=first)
    app = application(session.client_pid)
    wait_until(lambda: find_all(app, "push button", "Reload"), LOAD_TIMEOUT, "our page with its Reload button")
    assert not [e for e in erp.requests() if e["path"] == "/home"]

    # The button has the focus: Return reloads the page.
    press_return(x, window)
    beacon = erp.wait_for("POST", "/beacon", query="page=home")
    assert "erp_session=" in (beacon["cookie"] or "")


def click_at(x, window, left, top):
    """A real primary-button click at a point of the window (XTEST)."""
    from Xlib import X as xconst
    from Xlib.ext import xtest
    position = x.connection.screen().root.translate_coords(window, int(left), int(top))
    xtest.fake_input(x.connection, xconst.MotionNotify, x=position.x, y=position.y)
    xtest.fake_input(x.connection, xconst.ButtonPress, 1)
    xtest.fake_input(x.connection, xconst.ButtonRelease, 1)
    x.connection.sync()


def test_after_the_network_process_is_killed_the_pinned_erp_still_answers(start_webdriver, erp, x):
    session = start_webdriver()
    driver = session.driver
    sign_in(driver, erp)
    window = x.wait_for_window(WINDOW_TITLE, session.client_pid)
    link = driver.find_element("id", "home-link").rect
    # The web driver's session ends with the network process: the link is clicked with the pointer.

    erp.clear()
    kill_engine_process(session.client_pid, "WebKitNetworkProcess")
    click_at(x, window, link["x"] + link["width"] / 2, link["y"] + link["height"] / 2)
    beacon = erp.wait_for("POST", "/beacon", query="page=home")
    assert "erp_session=" in (beacon["cookie"] or "")
    home = [e for e in erp.requests() if e["path"] == "/home"]
    assert home and "erp_session=" in (home[0]["cookie"] or "")


def test_an_unreachable_erp_shows_our_page_and_loads_by_itself_when_it_is_back(
        start_webdriver, erp, erp_process, build_settings):
    erp_process.stop()
    driver = start_webdriver().driver
    wait_until(lambda: element_text(driver, "recovery-title"), LOAD_TIMEOUT, "the error page")

    assert element_text(driver, "recovery-title") == "The ERP server cannot be reached"
    assert "could not connect to 127.0.0.1:" in element_text(driver, "recovery-detail")
    assert element_text(driver, "recovery-host") == f"127.0.0.1:{build_settings['port']}"
    assert element_text(driver, "recovery-action") == "Try again"
    login = ERP_URL.format(port=build_settings["port"]) + "/login"
    assert driver.current_url == login
    # Still the remote page as far as the bridge is concerned: no command for it.
    assert driver.execute_async_script(GREET_SCRIPT) == "Command greet not allowed by ACL"

    erp_process.start()
    erp.clear()
    # The next retry comes at a random moment within its wait, which grows to a minute at most.
    erp.wait_for_login_page(timeout=LOAD_TIMEOUT + 60)
    wait_until(lambda: element_text(driver, "sign-in") is not None, LOAD_TIMEOUT, "the sign-in form")
    assert driver.current_url == login


def mode(path):
    return stat.S_IMODE(path.stat().st_mode)


def cookie_lines(path):
    lines = path.read_text().split("\n")
    assert lines[-1] == "", "the cookie file ends in the middle of a line"
    return [line for line in lines[:-1] if line and not (line.startswith("#") and not line.startswith("#HttpOnly_"))]


def test_a_cut_short_cookie_file_keeps_the_session_and_the_data_stays_private(start_webdriver, erp, home):
    directory = home["data"] / DATA_DIR_NAME
    cookies = directory / "cookies"
    session = start_webdriver()
    sign_in(session.driver, erp)
    wait_until(lambda: "erp_session" in cookies.read_text(), 10, "the session cookie in the file")
    end_pid(session.client_pid)
    assert mode(directory) == 0o700
    assert mode(cookies) == 0o600

    # What a crash in the middle of a write leaves, from a program that made the file readable.
    with cookies.open("a") as broken:
        broken.write("127.0.0.1\tFALSE\t/\tTRUE\t2000000")
    cookies.chmod(0o644)
    other = directory / "other-file"
    other.write_text("not ours\n")
    other.chmod(0o644)

    erp.clear()
    session = start_webdriver()
    driver = session.driver
    first = erp.wait_for("GET", "/login")
    assert "erp_session=" in (first["cookie"] or "")
    assert mode(cookies) == 0o600
    driver.get(erp.base + "/set-cookie-page")
    driver.get(erp.base + "/home")
    wait_until(lambda: signed_in(driver), LOAD_TIMEOUT, "the session still signed in")
    # Signing in again replaces the session cookie, which rewrites the whole file.
    driver.get(erp.base + "/login")
    sign_in(driver, erp)
    wait_until(lambda: "erp_preference" in cookies.read_text(), 10, "the new cookie in the file")
    end_pid(session.client_pid)

    lines = cookie_lines(cookies)
    assert all(len(line.split("\t")) in (7, 8) for line in lines), lines
    names = [line.split("\t")[5] for line in lines]
    assert "erp_session" in names and "erp_preference" in names
    assert mode(cookies) == 0o600
    assert mode(other) == 0o644


def test_the_same_download_three_times_gives_three_intact_files(start_webdriver, erp, home):
    expected = erp.fetch("/export.csv")
    driver = start_webdriver().driver
    erp.wait_for_login_page()
    downloads = home["home"] / "Downloads"  # no user-dirs setting: created in the home directory
    names = ["invoices.csv", "invoices (1).csv", "invoices (2).csv"]
    for count in range(1, 4):
        driver.execute_script("location.href = '/export.csv';")
        wait_until(lambda: all((downloads / name).exists() and (downloads / name).stat().st_size == len(expected)
                               for name in names[:count]), LOAD_TIMEOUT, f"download number {count}")
    wait_until(lambda: sorted(p.name for p in downloads.iterdir()) == sorted(names), 10,
               "only the three files in the download folder")
    for name in names:
        assert (downloads / name).read_bytes() == expected, name


def test_a_download_cut_by_the_network_process_leaves_nothing_and_is_told_and_a_crash_is_cleaned_at_start(
        start_webdriver, start_client, erp, home):
    from a11y import ON_THE_BUS, application, find_one
    downloads = home["home"] / "Downloads"
    stalled, partial = downloads / "stalled.csv", downloads / "stalled.csv.wkdownload"
    # A user's own files of the same shape: never ours to remove.
    downloads.mkdir()
    (downloads / "mine.csv").write_bytes(b"")
    (downloads / "mine.csv.wkdownload").write_bytes(b"the user's")

    def in_flight():
        return stalled.exists() and partial.exists() and partial.stat().st_size > 0

    def ours_gone():
        return not stalled.exists() and not partial.exists()

    session = start_webdriver(env=ON_THE_BUS)
    erp.wait_for_login_page()
    frame = find_one(application(session.client_pid), "frame", WINDOW_TITLE)

    # The network process ends in the middle of a slow download: the files go and the notice says so.
    session.driver.execute_script("location.href = '/erp/slow.csv';")
    wait_until(in_flight, LOAD_TIMEOUT, "the slow download in flight")
    kill_engine_process(session.client_pid, "WebKitNetworkProcess")
    find_one(frame, "notification", "The download of stalled.csv failed: the connection to the server was lost",
             timeout=LOAD_TIMEOUT)
    wait_until(ours_gone, 10, "the reserved and the partial file gone")
    assert session.stderr().count("Quendal: download stalled.csv: failed: ") == 1

    # The driver's session ends with the page, which the engine ends with its network process.
    end_pid(session.client_pid)

    # The name is free again; then the whole client ends in the middle of the download, its
    # network process with it, as when the session's processes are all killed at once: the
    # network process is stopped first, so that neither can clean up after the other.
    session = start_webdriver()
    erp.wait_for_login_page()
    session.driver.execute_script("location.href = '/erp/slow.csv';")
    wait_until(in_flight, LOAD_TIMEOUT, "the next download under the same name")
    helpers = descendants(session.client_pid)
    network = engine_process(session.client_pid, "WebKitNetworkProcess")
    os.kill(network, signal.SIGSTOP)
    os.kill(session.client_pid, signal.SIGKILL)
    try:
        wait_until(lambda: _ended(session.client_pid), LOAD_TIMEOUT, "the client gone")
        os.kill(network, signal.SIGKILL)
        wait_until(lambda: all(_ended(pid) for pid in helpers), LOAD_TIMEOUT, "the client's helpers gone")
    finally:
        for pid in helpers:
            if not _ended(pid):
                os.kill(pid, signal.SIGKILL)
    assert in_flight(), "what the crash left"

    # The next start removes what the crash left of our download, and only that.
    client = start_client()
    wait_until(ours_gone, START_TIMEOUT, "the crashed download's files gone at start")
    assert (downloads / "mine.csv").read_bytes() == b""
    assert (downloads / "mine.csv.wkdownload").read_bytes() == b"the user's"
    client.end()


def _ended(pid):
    try:
        return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except OSError:
        return True
