"""The find bar reopened with real keys (xdotool on the private display): the text it kept comes
back selected, so that what the user types replaces it, as in a browser."""

from conftest import WINDOW_TITLE, wait_until
from test_window_keys import SELECTED, press, type_text


def test_reopening_the_find_bar_selects_the_kept_text_so_that_typing_replaces_it(start_webdriver, erp, x, desktop):
    session = start_webdriver()
    driver = session.driver
    erp.wait_for_login_page()
    height = driver.execute_script("return innerHeight;")
    window = x.wait_for_window(WINDOW_TITLE, session.client_pid)

    press(desktop, window, "ctrl+f")
    wait_until(lambda: driver.execute_script("return innerHeight;") < height, 10, "the find bar")
    type_text(desktop, window, "sign")
    wait_until(lambda: (driver.execute_script(SELECTED) or [""])[0].lower() == "sign", 10, "the first match")
    press(desktop, window, "Escape")
    wait_until(lambda: driver.execute_script("return innerHeight;") == height, 10, "the find bar to close")
    driver.execute_script("getSelection().removeAllRanges();")

    # "Sign in" has "in"; "signin" (typed after the kept text) is nowhere on the page.
    press(desktop, window, "ctrl+f")
    wait_until(lambda: driver.execute_script("return innerHeight;") < height, 10, "the find bar again")
    type_text(desktop, window, "in")
    wait_until(lambda: (driver.execute_script(SELECTED) or [""])[0].lower() == "in", 10, "a match of the new text")
