"""The client's foundation seen from outside: start-up, the window, the login page, the
persistent web data, closing, new windows and the desktop's colour scheme."""

import pytest

from conftest import DATA_DIR_NAME, LOAD_TIMEOUT, WINDOW_TITLE, end_pid, wait_until

JUNK_ARGS = ["--help", "--foo", "x", "--display=:99", "https://example.com/"]


def test_without_a_display_start_up_fails_with_status_101(start_client):
    client = start_client(env={"DISPLAY": None, "WAYLAND_DISPLAY": None})
    assert client.wait() == 101
    assert "Failed to initialize gtk backend!" in client.stderr()


@pytest.mark.parametrize("args, env", [
    ([], {}),
    (JUNK_ARGS, {}),
    # Packaged-image variables outside a packaged image only cause a discarded warning.
    ([], {"APPIMAGE": "/opt/quendal.AppImage", "APPDIR": "/opt/quendal"}),
], ids=["no-args", "junk-args", "appimage-variables"])
def test_window_as_the_x_server_sees_it(start_client, erp, x, args, env):
    client = start_client(args=args, env=env)
    window = x.wait_for_window(WINDOW_TITLE, client.pid)
    wait_until(lambda: x.size(window) == (1280, 800), 10, "the window to reach 1280 x 800")
    assert x.minimum_size(window) == (900, 600)
    # Arguments are ignored: the same single window on the same login page.
    erp.wait_for_login_page()
    assert client.process.poll() is None


def test_login_page_loads_from_the_erp_over_https(start_client, erp):
    start_client()
    erp.wait_for_login_page()
    paths = [(entry["method"], entry["path"]) for entry in erp.requests()]
    assert paths[0] == ("GET", "/login")


def test_closing_the_window_ends_the_process_with_status_0(start_client, erp, x):
    client = start_client()
    window = x.wait_for_window(WINDOW_TITLE, client.pid)
    erp.wait_for_login_page()
    x.send_delete_window(window)
    assert client.wait() == 0


def test_two_starts_give_two_independent_windows(start_client, erp, x):
    first, second = start_client(), start_client()
    first_window = x.wait_for_window(WINDOW_TITLE, first.pid)
    x.wait_for_window(WINDOW_TITLE, second.pid)
    x.send_delete_window(first_window)
    assert first.wait() == 0
    assert second.process.poll() is None


def test_persistent_cookie_is_kept_and_sent_at_the_next_start(
        start_webdriver, start_client, erp, home):
    session = start_webdriver()
    driver = session.driver
    erp.wait_for_login_page()
    driver.find_element("id", "sign-in").click()
    wait_until(lambda: driver.current_url.endswith("/home"), LOAD_TIMEOUT, "the home page")
    assert driver.find_element("id", "status").text.startswith("Signed in as")

    cookies = home["data"] / DATA_DIR_NAME / "cookies"
    wait_until(lambda: cookies.exists() and "erp_session" in cookies.read_text(), 10,
               "the session cookie in the cookie file")
    end_pid(session.client_pid)
    assert "erp_session" in cookies.read_text()

    erp.clear()
    start_client()
    first = erp.wait_for("GET", "/login")
    assert erp.requests()[0] == first
    assert "erp_session=" in (first["cookie"] or "")


def test_relative_xdg_data_home_is_ignored(start_client, erp, home, tmp_path, x):
    workdir = tmp_path / "work"
    workdir.mkdir()
    client = start_client(env={"XDG_DATA_HOME": "relative/data"}, cwd=workdir)
    window = x.wait_for_window(WINDOW_TITLE, client.pid)
    erp.wait_for_login_page()
    x.send_delete_window(window)
    assert client.wait() == 0
    assert (home["home"] / ".local" / "share" / DATA_DIR_NAME).is_dir()
    assert not (workdir / "relative").exists()


def sign_in(driver, erp):
    erp.wait_for_login_page()
    driver.find_element("id", "sign-in").click()
    wait_until(lambda: driver.current_url.endswith("/home"), LOAD_TIMEOUT, "the home page")
    erp.wait_for("POST", "/beacon", query="page=home")


# A call of the page's own, answered (here refused) by the window after every call made before it.
AFTER_THE_WINDOW_ANSWERS = """
const done = arguments[arguments.length - 1];
window.__BRIDGE__.core.invoke("greet", { name: "Ada" }).then(
  (value) => done("answered " + value), (error) => done("rejected: " + String(error)));
"""


@pytest.mark.parametrize("open_window", [
    lambda driver: driver.execute_script("window.open('https://www.example.com/', '_blank');"),
    lambda driver: driver.find_element("id", "open-window").click(),
    # The opener's link script takes the click over, and the ERP page may not call it.
    lambda driver: driver.find_element("id", "blank-link").click(),
], ids=["script", "button", "target-blank-link"])
def test_new_windows_open_nothing_and_the_page_stays(start_webdriver, erp, launchers, open_window):
    driver = start_webdriver(env=launchers.env).driver
    sign_in(driver, erp)
    url = driver.current_url
    open_window(driver)
    # The window decides on a new window while the page waits in window.open, and on the link
    # script's call before it answers a call the page makes after it: once the page has the
    # answer to its own later call, whatever the window was going to start has been started.
    assert driver.execute_async_script(AFTER_THE_WINDOW_ANSWERS) == "rejected: Command greet not allowed by ACL"
    assert len(driver.window_handles) == 1
    assert driver.current_url == url
    assert launchers.records() == [], "the ERP page started a desktop program"


def test_the_erp_page_may_not_call_greet(start_webdriver, erp):
    driver = start_webdriver().driver
    sign_in(driver, erp)
    driver.find_element("id", "greet").click()
    result = driver.find_element("id", "greet-result")
    wait_until(lambda: result.text, 10, "the greet button's answer")
    # The page writes how the promise settled: a refusal delivered as a success must not pass.
    assert result.text == "rejected: Command greet not allowed by ACL"


@pytest.mark.parametrize("page_cancels, expected_path", [(False, "/login"), (True, "/home")],
                         ids=["goes-back", "page-cancels"])
def test_mouse_back_button(start_webdriver, erp, x, page_cancels, expected_path):
    session = start_webdriver()
    driver = session.driver
    sign_in(driver, erp)
    if page_cancels:
        # The window's script moves the history, if at all, right after the page's listeners
        # have run, in the same script: what the page saw tells whether it was asked to move.
        # Set up from a script element, in the page's own world, where the window's script runs.
        driver.execute_script(
            "const script = document.createElement('script');"
            "script.textContent = `"
            "  const marks = document.documentElement.dataset;"
            "  document.addEventListener('mouseup', e => {"
            "    if (e.button === 3) { e.preventDefault(); marks.seenBack = 'yes'; } });"
            "  const back = history.back.bind(history);"
            "  history.back = () => { marks.movedBack = 'yes'; back(); };`;"
            "document.head.appendChild(script);")
    window = x.wait_for_window(WINDOW_TITLE, session.client_pid)
    x.click(window, 8)
    if page_cancels:
        marks = "return document.documentElement.dataset"
        wait_until(lambda: driver.execute_script(marks + ".seenBack"), 10, "the page to see the back button")
        assert not driver.execute_script(marks + ".movedBack"), "the history was moved"
    wait_until(lambda: driver.current_url.endswith(expected_path), 10,
               f"the page at {expected_path}")


@pytest.mark.parametrize("color_scheme, dark", [(1, True), (0, False)],
                         ids=["prefer-dark", "no-preference"])
def test_page_follows_the_portal_colour_scheme(start_webdriver, fake_portal, erp,
                                               color_scheme, dark):
    fake_portal(color_scheme)
    driver = start_webdriver().driver
    erp.wait_for_login_page()
    assert driver.execute_script(
        "return matchMedia('(prefers-color-scheme: dark)').matches;") is dark


def test_page_follows_a_change_of_the_colour_scheme_without_reloading(start_webdriver, fake_portal, erp):
    portal = fake_portal(0)
    driver = start_webdriver().driver
    erp.wait_for_login_page()
    dark = "return matchMedia('(prefers-color-scheme: dark)').matches;"
    driver.execute_script("window.sameDocument = true;")
    assert driver.execute_script(dark) is False
    portal.stdin.write(b"1\n")
    wait_until(lambda: driver.execute_script(dark), LOAD_TIMEOUT, "the page to see the dark scheme")
    assert driver.execute_script("return window.sameDocument === true;")
