"""Files dragged for real (XTEST) from a file source in another process onto the ERP page, which
may not listen to the window's drag events: the drop is the page's. Dropped on a file input, the
file is the input's and the page uploads it: the ERP receives its bytes. Dropped on the page's
own drop zone, the zone's drop handler gets the files in dataTransfer.files and uploads them: the
ERP receives the file's exact name and bytes. What a drop cannot give the page (a folder, a file
past the size cap) is said in a bar above it, and the rest of the drop still reaches the page."""

import base64
import subprocess
import time
from urllib.parse import parse_qs

import pytest

from a11y import ON_THE_BUS, application, find_one
from conftest import (FIXTURES, LOAD_TIMEOUT, PYTHON, START_TIMEOUT, WINDOW_TITLE, end_process,
                      read_line, wait_until)

SOURCE_SIZE = (200, 100)
# An ERP's attachment box: a drop zone that posts each file of a drop, and a file input whose
# chosen file is posted.
ATTACHMENTS_SCRIPT = """
window.seen = [];
const upload = (file) => fetch("/upload?name=" + encodeURIComponent(file.name),
                                {method: "POST", body: file});
const box = document.createElement("div");
box.style.cssText = "position: fixed; left: 40px; top: 40px; z-index: 1000; background: #fff;";
box.innerHTML = "<div id='drop-zone' style='width: 400px; height: 200px; background: #ddd;'>"
  + "Drop files here</div>"
  + "<input id='file-input' type='file' style='display: block; width: 400px; height: 120px;"
  + " margin-top: 20px;'>";
document.body.append(box);
const zone = document.getElementById("drop-zone");
zone.addEventListener("dragenter", (e) => e.preventDefault());
zone.addEventListener("dragover", (e) => {
  e.preventDefault();
  if (!window.seen.includes("over drop-zone")) window.seen.push("over drop-zone");
});
zone.addEventListener("drop", (e) => {
  e.preventDefault();
  window.seen.push({drop: e.dataTransfer.types, files: e.dataTransfer.files.length});
  for (const file of e.dataTransfer.files) upload(file);
});
const input = document.getElementById("file-input");
input.addEventListener("dragover", () => {
  if (!window.seen.includes("over file-input")) window.seen.push("over file-input");
});
input.addEventListener("change", () => {
  window.seen.push({change: input.files.length});
  for (const file of input.files) upload(file);
});
const r = document.getElementById(arguments[0]).getBoundingClientRect();
return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];
"""


# The most bytes one drop gives the page (shell/drag_session.hpp).
DROP_CAP = 32 * 1024 * 1024


def seen(driver):
    try:
        return driver.execute_script("return window.seen || [];")
    except Exception:  # the document may be between loads
        return []


def start_source(desktop, position, files, like_file_manager=False):
    env = {"PATH": "/usr/bin:/bin", **desktop}
    source = subprocess.Popen(
        [PYTHON, str(FIXTURES / "file_drag_source.py"), "--position", "{},{}".format(*position),
         *(["--like-file-manager"] if like_file_manager else []), *map(str, files)],
        env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
        bufsize=0)
    window_id = int(read_line(source, START_TIMEOUT, "the file drag source"))
    assert read_line(source, START_TIMEOUT, "the file drag source") == "ready"
    return source, window_id


def place_beside(x, window):
    """A place on the screen for the source where it does not cover the window."""
    screen = x.connection.screen()
    origin = screen.root.translate_coords(window, 0, 0)
    width, height = x.size(window)
    if origin.x + width + SOURCE_SIZE[0] + 20 <= screen.width_in_pixels:
        return origin.x + width + 10, origin.y + 10
    assert origin.y + height + SOURCE_SIZE[1] + 20 <= screen.height_in_pixels, "no room beside the window"
    return origin.x + 10, origin.y + height + 10


def real_drag(x, source_window, window, to, arrived):
    """Press on the source, move in steps onto `to` (window coordinates) and on over it until
    `arrived` holds (a drop target hears of the pointer only when it moves), release."""
    from Xlib import X as xconst
    from Xlib.ext import xtest
    root = x.connection.screen().root

    def move(on, left, top):
        position = root.translate_coords(on, int(left), int(top))
        xtest.fake_input(x.connection, xconst.MotionNotify, x=position.x, y=position.y)
        x.connection.sync()
        time.sleep(0.03)  # the pace of a hand, so that each step is a motion of its own

    start = (SOURCE_SIZE[0] // 2, SOURCE_SIZE[1] // 2)
    move(source_window, *start)
    xtest.fake_input(x.connection, xconst.ButtonPress, 1)
    x.connection.sync()
    for step in range(1, 5):  # past the drag threshold within the source first
        move(source_window, start[0] + 3 * step, start[1] + 3 * step)
    steps = 12
    for step in range(1, steps + 1):
        move(window, to[0], to[1] + (steps - step) * 4)
    wiggle = [0]

    def over():
        wiggle[0] += 1
        move(window, to[0] + wiggle[0] % 2, to[1])
        return arrived()
    try:
        wait_until(over, LOAD_TIMEOUT, "the drag over the drop zone")
    finally:
        xtest.fake_input(x.connection, xconst.ButtonRelease, 1)
        x.connection.sync()


def drop_on_erp_page(session, x, desktop, target, files, like_file_manager=False):
    """Drags `files` for real from another process onto `target` of the ERP page; the page's
    log of what it heard of the drop."""
    driver = session.driver
    window = x.wait_for_window(WINDOW_TITLE, session.client_pid)
    centre = driver.execute_script(ATTACHMENTS_SCRIPT, target)
    source, source_id = start_source(desktop, place_beside(x, window), files, like_file_manager)
    try:
        source_window = x.connection.create_resource_object("window", source_id)
        real_drag(x, source_window, window, centre, lambda: f"over {target}" in seen(driver))
        return wait_until(lambda: seen(driver)[1:], LOAD_TIMEOUT, f"the drop on the {target}")
    finally:
        end_process(source)


@pytest.mark.parametrize("target, like_file_manager", [
    ("file-input", False), ("drop-zone", False),
    # A file manager's drag: more targets than the uri-list, and a move or a link offered too.
    ("drop-zone", True)])
def test_files_dropped_on_the_erp_page_are_the_pages_and_uploaded(
        start_webdriver, erp, x, desktop, tmp_path, target, like_file_manager):
    document = tmp_path / "invoice 7.txt"
    contents = "Invoice 7: 120 €\n".encode() + bytes(range(256))
    document.write_bytes(contents)

    session = start_webdriver()
    erp.wait_for_login_page()
    heard = drop_on_erp_page(session, x, desktop, target, [document], like_file_manager)
    # One drop, holding the file: the engine's own drop, which holds none, is not heard too.
    assert heard == ([{"drop": ["Files"], "files": 1}] if target == "drop-zone" else [{"change": 1}])
    upload = erp.wait_for("POST", "/upload")
    assert parse_qs(upload["query"]) == {"name": ["invoice 7.txt"]}
    assert base64.b64decode(upload["body"]) == contents


@pytest.mark.parametrize("other", ["folder", "file past the cap"])
def test_what_a_drop_cannot_give_the_page_is_told_and_the_rest_still_reaches_it(
        start_webdriver, erp, x, desktop, tmp_path, other):
    document = tmp_path / "invoice 8.txt"
    document.write_bytes(b"Invoice 8\n")
    if other == "folder":
        extra = tmp_path / "Invoices"
        extra.mkdir()
        told = "\u201cInvoices\u201d was not given to the page: only files can be dropped, not folders, devices or links."
    else:
        extra = tmp_path / "archive.bin"
        with extra.open("wb") as out:
            out.truncate(DROP_CAP)  # with the document, past the cap
        told = ("\u201carchive.bin\u201d was not given to the page: the files of one drop may have "
                f"{DROP_CAP // (1024 * 1024)} MB in all.")

    session = start_webdriver(env=ON_THE_BUS)
    erp.wait_for_login_page()
    heard = drop_on_erp_page(session, x, desktop, "drop-zone", [document, extra])
    assert heard == [{"drop": ["Files"], "files": 1}]
    upload = erp.wait_for("POST", "/upload")
    assert parse_qs(upload["query"]) == {"name": ["invoice 8.txt"]}
    assert base64.b64decode(upload["body"]) == b"Invoice 8\n"
    frame = find_one(application(session.client_pid), "frame", WINDOW_TITLE)
    find_one(frame, "label", told, timeout=LOAD_TIMEOUT)
