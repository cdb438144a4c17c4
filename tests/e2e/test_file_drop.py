"""Files dragged for real (XTEST) from a file source in another process onto the ERP page, which
may not listen to the window's drag events: the drop is the page's. Dropped on a file input, the
file is the input's and the page uploads it: the ERP receives its bytes. Dropped on the page's
own drop zone, the zone hears the drop; the engine (WebKitGTK 2.50) gives such a drop of another
program's files to the page as a link drag, though, with an empty dataTransfer.files, so that
zone has nothing to upload (marked as an expected failure below until the engine gives them)."""

import base64
import subprocess
import time
from urllib.parse import parse_qs

import pytest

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


def seen(driver):
    try:
        return driver.execute_script("return window.seen || [];")
    except Exception:  # the document may be between loads
        return []


def start_source(desktop, position, files):
    env = {"PATH": "/usr/bin:/bin", **desktop}
    source = subprocess.Popen(
        [PYTHON, str(FIXTURES / "file_drag_source.py"), "--position", "{},{}".format(*position),
         *map(str, files)],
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


@pytest.mark.parametrize("target", ["file-input", "drop-zone"])
def test_files_dropped_on_the_erp_page_are_the_pages_and_uploaded(
        start_webdriver, erp, x, desktop, tmp_path, target):
    document = tmp_path / "invoice 7.txt"
    contents = "Invoice 7: 120 €\n".encode() + bytes(range(256))
    document.write_bytes(contents)

    session = start_webdriver()
    driver = session.driver
    erp.wait_for_login_page()
    window = x.wait_for_window(WINDOW_TITLE, session.client_pid)
    centre = driver.execute_script(ATTACHMENTS_SCRIPT, target)

    source, source_id = start_source(desktop, place_beside(x, window), [document])
    try:
        source_window = x.connection.create_resource_object("window", source_id)
        real_drag(x, source_window, window, centre, lambda: f"over {target}" in seen(driver))
        heard = wait_until(lambda: seen(driver)[1:], LOAD_TIMEOUT, f"the drop on the {target}")
        if target == "drop-zone":
            assert heard[0]["drop"] and "text/uri-list" in heard[0]["drop"], heard
            if heard[0]["files"] == 0:
                pytest.xfail("the engine gives the drop zone no files (dataTransfer.files is empty)")
            assert heard == [{"drop": heard[0]["drop"], "files": 1}]
        else:
            assert heard == [{"change": 1}]
        upload = erp.wait_for("POST", "/upload")
        assert parse_qs(upload["query"]) == {"name": ["invoice 7.txt"]}
        assert base64.b64decode(upload["body"]) == contents
    finally:
        end_process(source)
