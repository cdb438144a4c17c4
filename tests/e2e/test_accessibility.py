"""What a screen reader finds in the window, read from the accessibility bus as one reads it: the
named window, the find bar (a named entry whose description is the match count, named buttons),
the download notice (a notification with named buttons) and the error page (a heading and a
button); and that the keyboard alone reaches every control of the find bar and the notice."""

import pytest

from a11y import (ON_THE_BUS, Announcements, application, find_all, find_one, focus_inside, focus_is, focused, name,
                  names_in, role)
from conftest import LOAD_TIMEOUT, WINDOW_TITLE, wait_until
from test_desk import post_invoice
from test_window_keys import press, rest_pointer_on_the_pages_bottom_edge, type_text, xdotool



def back_at_the_page(app, page, desktop, window):
    """The keyboard is with the page: the engine reports no focus for a page where no element
    has it, so the next Tab, which the page keeps, must land on one of the page's elements."""
    press(desktop, window, "Tab")
    wait_until(lambda: focus_inside(app, page), 10, "the keyboard back at the page")


def test_the_window_and_the_find_bar_are_named_and_the_keyboard_reaches_every_control(start_client, erp, x,
                                                                                     desktop):
    client = start_client(env=ON_THE_BUS)
    window = x.wait_for_window(WINDOW_TITLE, client.pid)
    erp.wait_for_login_page()
    app = application(client.pid)
    frame = find_one(app, "frame", WINDOW_TITLE)
    page = find_one(frame, "document web")
    assert find_all(page, "heading", "Sign in")

    press(desktop, window, "ctrl+f")
    entry = find_one(frame, "text", "Find in page")
    wait_until(lambda: focus_is(app, "text", "Find in page"), 10, "the keyboard in the find entry")
    announcements = Announcements(client.pid, "object:property-change:accessible-description")
    try:
        type_text(desktop, window, "sign")
        # The count describes the entry: a screen reader reads the new description out while
        # the entry has the focus. The login page says "Sign in" twice.
        wait_until(lambda: entry.description == "2 matches", 10, "the count as the entry's description")
        assert find_all(frame, "label", "2 matches")
        type_text(desktop, window, "x")
        wait_until(lambda: entry.description == "No matches", 10, "the changed count")
        told = lambda: [seen[3] for seen in announcements.pump() if seen[1:3] == ("text", "Find in page")]
        # The application hears of a new listener a moment after it registers: from this
        # change on, every change is told.
        wait_until(lambda: "No matches" in told(), 10, "the change told on the bus")
        press(desktop, window, "BackSpace")
        wait_until(lambda: told()[told().index("No matches"):] == ["No matches", "2 matches"], 10,
                   "the count told again as it changes back")
    finally:
        announcements.close()

    for button in ("Previous match", "Next match", "Close the find bar"):
        press(desktop, window, "Tab")
        wait_until(lambda: focus_is(app, "push button", button), 10, f"Tab to {button!r}")
    for target in (("push button", "Next match"), ("push button", "Previous match"), ("text", "Find in page")):
        press(desktop, window, "shift+Tab")
        wait_until(lambda: focus_is(app, *target), 10, f"Shift+Tab to {target}")

    # Escape closes the bar from any of its controls and gives the keyboard back to the page.
    press(desktop, window, "Tab")
    wait_until(lambda: focus_is(app, "push button", "Previous match"), 10, "Tab to a button")
    press(desktop, window, "Escape")
    wait_until(lambda: not find_all(frame, "text", "Find in page"), 10, "the find bar to close")
    back_at_the_page(app, page, desktop, window)


def test_the_download_notice_is_a_notification_with_named_buttons_that_f6_tab_and_escape_reach(
        start_webdriver, erp, x, desktop):
    session = start_webdriver(env=ON_THE_BUS)
    erp.wait_for_login_page()
    window = x.wait_for_window(WINDOW_TITLE, session.client_pid)
    app = application(session.client_pid)
    frame = find_one(app, "frame", WINDOW_TITLE)
    page = find_one(frame, "document web")
    announcements = Announcements(session.client_pid, "object:state-changed:showing")
    try:
        # The find bar's appearing shows that the application tells the listener.
        press(desktop, window, "ctrl+f")
        wait_until(lambda: any(seen[1] == "text" for seen in announcements.pump()), 10, "the find bar told")
        press(desktop, window, "Escape")
        rest_pointer_on_the_pages_bottom_edge(desktop, x, window)
        session.driver.execute_script("""
            const link = document.createElement('a');
            link.href = '/export.csv';
            document.body.append(link);
            link.click();""")
        notice = find_one(frame, "notification", "Downloaded invoices.csv", timeout=LOAD_TIMEOUT)
        # A screen reader is told that a notification appeared, with its words.
        wait_until(lambda: [seen for seen in announcements.pump()
                            if seen[1:3] == ("notification", "Downloaded invoices.csv") and seen[4] == 1],
                   10, "the notice told on the bus")
    finally:
        announcements.close()
    assert find_all(notice, "label", "Downloaded invoices.csv")
    controls = ["Close the notice", "Open", "Show in folder"]
    assert names_in(notice, "push button") == controls
    # It is announced, not focused: the keyboard stays with the page.
    press(desktop, window, "Tab")
    wait_until(lambda: focus_inside(app, page), 10, "Tab in the page")

    # F6 goes from the page to the notice; Tab and Shift+Tab then reach each of its buttons.
    press(desktop, window, "F6")
    wait_until(lambda: focus_inside(app, notice), 10, "F6 to the notice")
    reached = {name(focused(app))}
    for _ in range(len(controls) - 1):
        press(desktop, window, "Tab")
        wait_until(lambda: focus_inside(app, notice) and name(focused(app)) not in reached, 10,
                   "Tab to the notice's next button")
        reached.add(name(focused(app)))
    assert sorted(reached) == controls
    press(desktop, window, "shift+Tab")
    wait_until(lambda: focus_inside(app, notice) and role(focused(app)) == "push button", 10, "Shift+Tab")

    press(desktop, window, "Escape")
    wait_until(lambda: not find_all(frame, "notification"), 10, "the notice to close")
    back_at_the_page(app, page, desktop, window)


def test_f6_moves_between_the_page_and_the_find_bar(start_client, erp, x, desktop):
    client = start_client(env=ON_THE_BUS)
    window = x.wait_for_window(WINDOW_TITLE, client.pid)
    erp.wait_for_login_page()
    app = application(client.pid)
    page = find_one(app, "document web")
    press(desktop, window, "ctrl+f")
    wait_until(lambda: focus_is(app, "text", "Find in page"), 10, "the find entry")
    press(desktop, window, "F6")
    back_at_the_page(app, page, desktop, window)
    press(desktop, window, "F6")
    wait_until(lambda: focus_is(app, "text", "Find in page"), 10, "F6 back to the find entry")
    press(desktop, window, "shift+F6")
    back_at_the_page(app, page, desktop, window)


ERROR_PAGE_WORDS = {
    "xx": ("The ERP server cannot be reached", "Try again"),
    "de": ("Der ERP-Server ist nicht erreichbar", "Erneut versuchen"),
    "fr": ("Le serveur ERP est injoignable", "Réessayer"),
}


@pytest.mark.parametrize("language", sorted(ERROR_PAGE_WORDS))
def test_the_error_page_has_a_heading_and_a_button_a_screen_reader_finds(start_client, erp, erp_process, language):
    heading_text, button = ERROR_PAGE_WORDS[language]
    erp_process.stop()
    try:
        client = start_client(env={**ON_THE_BUS, "LANGUAGE": language})
        app = application(client.pid)
        page = wait_until(lambda: [node for node in find_all(app, "document web") if find_all(node, "heading")],
                          LOAD_TIMEOUT, "the error page")[0]
        (heading,) = find_all(page, "heading")
        assert name(heading) == heading_text
        assert find_all(page, "push button", button)
    finally:
        erp_process.start()


RESUBMIT_WORDS = {
    "xx": {"title": "Send the form again?", "buttons": ["Cancel", "Send again"]},
    "de": {"title": "Das Formular erneut senden?", "buttons": ["Abbrechen", "Erneut senden"]},
}


@pytest.mark.parametrize("language", sorted(RESUBMIT_WORDS))
def test_the_question_before_a_form_is_sent_again_is_an_alert_with_named_buttons(
        start_webdriver, erp, x, desktop, language):
    words = RESUBMIT_WORDS[language]
    session = start_webdriver(env={**ON_THE_BUS, "LANGUAGE": language})
    driver = session.driver
    erp.wait_for_login_page()
    post_invoice(driver, erp)
    window = x.wait_for_window(WINDOW_TITLE, session.client_pid)
    app = application(session.client_pid)

    press(desktop, window, "F5")
    dialog = wait_until(lambda: [node for node in find_all(app, "alert") if name(node) == words["title"]],
                        LOAD_TIMEOUT, f"the question {words['title']!r}")[0]
    assert names_in(dialog, "push button") == words["buttons"]
    # With the dialog's window focused, the keyboard is on the default answer, which sends nothing.
    question = x.wait_for_window(words["title"], session.client_pid)
    xdotool(desktop, "windowfocus", "--sync", str(question.id))
    wait_until(lambda: focus_is(app, "push button", words["buttons"][0]), 10, "the focus on Cancel")
    press(desktop, question, "Escape")
    wait_until(lambda: not [node for node in find_all(app, "alert") if name(node) == words["title"]], 10,
               "the question to close")
