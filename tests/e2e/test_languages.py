"""The window's own words in the user's language (LANGUAGE over a UTF-8 locale), read as a
screen reader reads them, and the texts pages read, which are the same in every language."""

import pytest

from a11y import ON_THE_BUS, application, find_all, find_one, name, names_in
from conftest import LOAD_TIMEOUT, WINDOW_TITLE, wait_until
from test_foundation import sign_in
from test_window_keys import press, rest_pointer_on_the_pages_bottom_edge, type_text

WINDOW_WORDS = {
    "de": {"find": "In der Seite suchen", "two": "2 Treffer", "none": "Keine Treffer",
           "find buttons": ["Nächster Treffer", "Suchleiste schließen", "Vorheriger Treffer"],
           "notice": "invoices.csv heruntergeladen",
           "notice buttons": ["Hinweis schließen", "Im Ordner zeigen", "Öffnen"]},
    "fr": {"find": "Rechercher dans la page", "two": "2 résultats", "none": "Aucun résultat",
           "find buttons": ["Fermer la barre de recherche", "Résultat précédent", "Résultat suivant"],
           "notice": "invoices.csv téléchargé",
           "notice buttons": ["Afficher dans le dossier", "Fermer la notification", "Ouvrir"]},
    # A language without a catalogue: the program's own English.
    "xx": {"find": "Find in page", "two": "2 matches", "none": "No matches",
           "find buttons": ["Close the find bar", "Next match", "Previous match"],
           "notice": "Downloaded invoices.csv",
           "notice buttons": ["Close the notice", "Open", "Show in folder"]},
}


@pytest.mark.parametrize("language", sorted(WINDOW_WORDS))
def test_the_find_bar_and_the_notice_speak_the_language_and_pages_read_the_same_texts(
        start_webdriver, erp, x, desktop, language):
    words = WINDOW_WORDS[language]
    session = start_webdriver(env={**ON_THE_BUS, "LANGUAGE": language})
    driver = session.driver
    erp.wait_for_login_page()
    window = x.wait_for_window(WINDOW_TITLE, session.client_pid)
    app = application(session.client_pid)
    frame = find_one(app, "frame", WINDOW_TITLE)

    press(desktop, window, "ctrl+f")
    entry = find_one(frame, "text", words["find"])
    type_text(desktop, window, "sign")
    wait_until(lambda: entry.description == words["two"], 10, f"the count {words['two']!r}")
    assert find_all(frame, "label", words["two"])
    type_text(desktop, window, "x")
    wait_until(lambda: entry.description == words["none"], 10, f"the count {words['none']!r}")
    bar = entry.parent
    while bar is not None and len(names_in(bar, "push button")) < 3:
        bar = bar.parent
    assert names_in(bar, "push button") == words["find buttons"]
    press(desktop, window, "Escape")

    rest_pointer_on_the_pages_bottom_edge(desktop, x, window)
    driver.execute_script("""
        const link = document.createElement('a');
        link.href = '/export.csv';
        document.body.append(link);
        link.click();""")
    notice = find_one(frame, "notification", words["notice"], timeout=LOAD_TIMEOUT)
    assert names_in(notice, "push button") == words["notice buttons"]

    # What the page reads stays as it is: the refusal text and the engine's own strings.
    sign_in(driver, erp)
    driver.find_element("id", "greet").click()
    result = driver.find_element("id", "greet-result")
    wait_until(lambda: result.text, 10, "the greet button's answer")
    assert result.text == "rejected: Command greet not allowed by ACL"
    assert driver.title == "Home - Demo ERP"
    assert name(find_one(frame, "document web")) == "Home - Demo ERP"
