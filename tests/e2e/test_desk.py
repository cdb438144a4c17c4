"""At the desk, with real keys: a reload after posting a form asks before it sends the form
again, and a window on a small screen starts at the size that fits. (A page's print() loop is
an engine test: under automation the engine never asks the window to print for a page.)"""

import subprocess

import pytest

from conftest import LOAD_TIMEOUT, WINDOW_TITLE, X, end_process, start_xvfb, wait_until
from test_window_keys import press

RESUBMIT_TITLE = "Send the form again?"


def posts_of(erp, path):
    return [entry for entry in erp.requests() if entry["method"] == "POST" and entry["path"] == path]


def post_invoice(driver, erp):
    """Posts the demo ERP's invoice form and waits for the page that answers it."""
    driver.get(erp.base + "/invoice")
    driver.find_element("id", "post-invoice").click()
    wait_until(lambda: posts_of(erp, "/invoice"), LOAD_TIMEOUT, "the form's post")
    wait_until(lambda: driver.current_url.endswith("/invoice") and driver.execute_script(
        "return document.readyState === 'complete' && document.getElementById('status')?.textContent;")
        == "Invoice of 100.00 posted.", LOAD_TIMEOUT, "the answer to the post")


def test_a_reload_sends_a_form_again_only_after_send_again(start_webdriver, erp, x, desktop):
    session = start_webdriver()
    driver = session.driver
    erp.wait_for_login_page()
    post_invoice(driver, erp)
    window = x.wait_for_window(WINDOW_TITLE, session.client_pid)

    # Escape and Enter both cancel: Cancel is the default button.
    for cancel in ("Escape", "Return"):
        press(desktop, window, "F5")
        dialog = x.wait_for_window(RESUBMIT_TITLE, session.client_pid)
        press(desktop, dialog, cancel)
        wait_until(lambda: not x.windows_titled(RESUBMIT_TITLE, session.client_pid), 15,
                   f"the question to close on {cancel}")
        assert driver.execute_script("return document.getElementById('status').textContent;") == \
            "Invoice of 100.00 posted.", "the page changed after Cancel"

    # From Cancel, Tab reaches "Send again".
    press(desktop, window, "F5")
    dialog = x.wait_for_window(RESUBMIT_TITLE, session.client_pid)
    press(desktop, dialog, "Tab", "space")
    wait_until(lambda: len(posts_of(erp, "/invoice")) >= 2, 15, "the form sent again")
    wait_until(lambda: driver.execute_script(
        "return document.readyState === 'complete' && document.getElementById('status')?.textContent;")
        == "Invoice of 100.00 posted.", 15, "the answer to the second post")
    # The two cancelled reloads sent nothing.
    assert len(posts_of(erp, "/invoice")) == 2


@pytest.fixture
def small_screen():
    """start(width, height): a display of its own with one screen of that size; yields its
    name and an X connection to it."""
    started = []

    def start(width, height):
        number = start_xvfb(width, height, started)
        from Xlib import display as xdisplay
        connection = xdisplay.Display(f":{number}")
        started.append(connection)
        return f":{number}", X(connection)

    yield start
    for thing in reversed(started):
        if isinstance(thing, subprocess.Popen):
            end_process(thing)
        else:
            thing.close()


# screen, the window's inner size there (configured 1280 x 800, minimum 900 x 600)
SCREENS = [((1024, 700), (1024, 700)), ((1280, 720), (1280, 720)), ((800, 500), (900, 600))]


@pytest.mark.parametrize("screen,expected", SCREENS, ids=[f"{w}x{h}" for (w, h), _ in SCREENS])
def test_a_window_starts_at_the_largest_size_its_screen_holds(start_client, erp, small_screen,
                                                             screen, expected):
    display, small_x = small_screen(*screen)
    client = start_client(env={"DISPLAY": display})
    window = small_x.wait_for_window(WINDOW_TITLE, client.pid)
    wait_until(lambda: small_x.size(window) == expected, 15,
               f"the window at {expected}, not {small_x.size(window)}")
    assert small_x.minimum_size(window) == (900, 600)


# The engine keeps no page sent with "no-store" (as the demo ERP sends every page) for going back,
# so going back to the answer of a post would post again.
def test_going_back_to_the_answer_of_a_post_asks_too(start_webdriver, erp, x, desktop):
    session = start_webdriver()
    driver = session.driver
    erp.wait_for_login_page()
    post_invoice(driver, erp)
    driver.get(erp.base + "/set-cookie-page")
    window = x.wait_for_window(WINDOW_TITLE, session.client_pid)
    erp.clear()  # from here on, no post may reach the ERP
    press(desktop, window, "alt+Left")
    dialog = x.wait_for_window(RESUBMIT_TITLE, session.client_pid)
    press(desktop, dialog, "Escape")
    wait_until(lambda: not x.windows_titled(RESUBMIT_TITLE, session.client_pid), 15,
               "the question to close")
    assert posts_of(erp, "/invoice") == [], "Cancel sent the form again"
    assert driver.current_url.endswith("/set-cookie-page")
