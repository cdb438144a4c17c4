"""The window's keys pressed for real (xdotool on the private display): reload, reload
bypassing the cache, history, the find bar and printing, with the page first."""

import os
import subprocess

from conftest import LOAD_TIMEOUT, WINDOW_TITLE, wait_until


def xdotool(desktop, *args):
    env = dict(os.environ)
    env.update(desktop)
    subprocess.run(["xdotool", *args], env=env, check=True, timeout=20,
                   stdout=subprocess.DEVNULL)


def press(desktop, window, *keys):
    """Gives the window the keyboard focus and presses the keys, one after the other."""
    xdotool(desktop, "windowfocus", "--sync", str(window.id))
    xdotool(desktop, "key", "--delay", "60", *keys)


def rest_pointer_on_the_pages_bottom_edge(desktop, x, window):
    """The pointer waits where the download notice comes: a complete download's notice stays while
    the pointer is on it, and hides by itself some seconds after the download otherwise."""
    width, height = x.size(window)
    xdotool(desktop, "mousemove", "--window", str(window.id), str(width // 2), str(height - 8))


def type_text(desktop, window, text):
    xdotool(desktop, "windowfocus", "--sync", str(window.id))
    xdotool(desktop, "type", "--delay", "60", text)


def gets_of(erp, path):
    return [entry for entry in erp.requests() if entry["method"] == "GET" and entry["path"] == path]


# key, whether the reload bypasses the cache (the engine then asks with "no-cache")
RELOAD_KEYS = [("F5", False), ("ctrl+r", False), ("shift+F5", True), ("ctrl+shift+r", True)]


def test_reload_keys_make_the_erp_see_the_page_again(start_client, erp, x, desktop):
    client = start_client()
    window = x.wait_for_window(WINDOW_TITLE, client.pid)
    erp.wait_for_login_page()
    for key, bypass in RELOAD_KEYS:
        erp.clear()
        press(desktop, window, key)
        again = erp.wait_for("GET", "/login", timeout=15)
        assert (again["cache_control"] == "no-cache") is bypass, (key, again)
        erp.wait_for_login_page()
        assert len(gets_of(erp, "/login")) == 1, f"{key} reloaded more than once"


def follow_a_link(driver):
    """From the login page to the next page by a link, so that there is a page to go back to."""
    driver.execute_script("""
        const link = document.createElement('a');
        link.id = 'next'; link.href = '/set-cookie-page'; link.textContent = 'next page';
        document.body.append(link);""")
    driver.find_element("id", "next").click()
    wait_until(lambda: driver.current_url.endswith("/set-cookie-page"), LOAD_TIMEOUT, "the next page")


def test_alt_left_and_right_move_through_history(start_webdriver, erp, x, desktop):
    session = start_webdriver()
    driver = session.driver
    erp.wait_for_login_page()
    follow_a_link(driver)
    window = x.wait_for_window(WINDOW_TITLE, session.client_pid)
    press(desktop, window, "alt+Left")
    wait_until(lambda: driver.current_url.endswith("/login"), 15, "the login page again")
    press(desktop, window, "alt+Right")
    wait_until(lambda: driver.current_url.endswith("/set-cookie-page"), 15, "the next page again")


def test_a_page_that_handles_a_key_keeps_it(start_webdriver, erp, x, desktop):
    session = start_webdriver()
    driver = session.driver
    erp.wait_for_login_page()
    follow_a_link(driver)
    driver.execute_script("""
        window.cancelled = [];
        window.addEventListener('keydown', (e) => {
          if ((e.ctrlKey && e.key.toLowerCase() === 'r') || (e.altKey && e.key === 'ArrowLeft')) {
            e.preventDefault();
            window.cancelled.push(e.key);
          }
        });""")
    window = x.wait_for_window(WINDOW_TITLE, session.client_pid)
    erp.clear()
    press(desktop, window, "ctrl+r", "alt+Left")
    wait_until(lambda: driver.execute_script("return window.cancelled;") == ["r", "ArrowLeft"], 10,
               "the page to see Ctrl+R and Alt+Left")
    # A key the page leaves alone still reaches the window, by the same way and after the two
    # before it: once its reload has reached the ERP, a reload or a history move of theirs would
    # have come first (a move back reloaded by F5 would ask for the login page).
    press(desktop, window, "F5")
    erp.wait_for("GET", "/set-cookie-page", timeout=15)
    asked = [(e["method"], e["path"]) for e in erp.requests()]
    assert asked.count(("GET", "/set-cookie-page")) == 1, asked
    assert ("GET", "/login") not in asked, asked
    assert driver.current_url.endswith("/set-cookie-page")


SELECTED = """
    const selection = getSelection();
    if (!selection.rangeCount || !selection.anchorNode) return null;
    return [selection.toString(), selection.anchorNode.parentElement.tagName];"""


def test_ctrl_f_finds_words_and_escape_gives_the_page_its_keys_back(start_webdriver, erp, x, desktop):
    session = start_webdriver()
    driver = session.driver
    erp.wait_for_login_page()
    driver.execute_script("""
        window.keys = [];
        document.addEventListener('keydown', (e) => window.keys.push(e.key));""")
    height = driver.execute_script("return innerHeight;")
    window = x.wait_for_window(WINDOW_TITLE, session.client_pid)

    press(desktop, window, "ctrl+f")
    # The bar takes its room from the web view.
    wait_until(lambda: driver.execute_script("return innerHeight;") < height, 10, "the find bar")
    driver.execute_script("window.keys = [];")
    type_text(desktop, window, "sign")
    # The login page says "Sign in" in its heading and on its button.
    first = wait_until(lambda: driver.execute_script(SELECTED), 10, "the first match")
    assert first[0].lower() == "sign", first
    assert driver.execute_script("return window.keys;") == [], "typing in the find bar reached the page"

    def after(key):
        """The selected match after the key, once it has moved."""
        before = driver.execute_script(SELECTED)
        press(desktop, window, key)
        wait_until(lambda: driver.execute_script(SELECTED) != before, 10, f"the match to move on {key}")
        return driver.execute_script(SELECTED)

    second = after("Return")
    assert second[0].lower() == "sign" and {first[1], second[1]} == {"H1", "BUTTON"}, second
    assert after("shift+Return") == first
    assert after("F3") == second
    assert after("shift+F3") == first

    press(desktop, window, "Escape")
    wait_until(lambda: driver.execute_script("return innerHeight;") == height, 10,
               "the find bar to close")
    press(desktop, window, "x")
    wait_until(lambda: driver.execute_script("return window.keys;") == ["x"], 10,
               "the page to get the next key")


def test_ctrl_p_opens_the_print_dialog(start_client, erp, x, desktop):
    client = start_client()
    window = x.wait_for_window(WINDOW_TITLE, client.pid)
    erp.wait_for_login_page()
    press(desktop, window, "ctrl+p")
    x.wait_for_window("Print", client.pid)
    assert len(x.windows_titled(WINDOW_TITLE, client.pid)) == 1


# Alt+Left on a stuck page is an engine test: the web driver ends its session when the window ends
# the stuck page's process, so the driver cannot make the page stuck a second time.
def test_f5_reloads_a_page_that_stops_responding(start_webdriver, erp, x, desktop):
    session = start_webdriver()
    driver = session.driver
    erp.wait_for_login_page()
    follow_a_link(driver)
    window = x.wait_for_window(WINDOW_TITLE, session.client_pid)
    # The key "s" makes the page loop; its beacon's synchronous request returns just before.
    driver.execute_script("""window.addEventListener('keydown', (event) => {
        if (event.key !== 's') return;
        const request = new XMLHttpRequest();
        request.open('POST', '/beacon?page=stuck', false);
        request.send();
        while (true) {}
    });""")
    erp.clear()
    press(desktop, window, "s")
    erp.wait_for("POST", "/beacon", query="page=stuck")

    # A key typed into the stuck page waits there until the engine finds the page stuck, a few
    # seconds after a key the page did not take; from then on the window takes it.
    def reloaded():
        press(desktop, window, "F5")
        return gets_of(erp, "/set-cookie-page")
    wait_until(reloaded, 60, "F5 to reload the stuck page")
