"""The web content of a running client is confined by the engine's sandbox, and a client whose
sandbox cannot start says so instead of showing the ERP unconfined."""

import os
from pathlib import Path

import pytest

from conftest import LOAD_TIMEOUT, wait_until

WEB_PROCESS = "WebKitWebProcess"
SANDBOX_OFF = "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"


def descendants(root):
    """PID -> parent PID of every process below `root`."""
    parents = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                parents[int(entry.name)] = int((entry / "stat").read_text().rsplit(")", 1)[1].split()[1])
            except OSError:
                continue
    below, changed = {}, True
    while changed:
        changed = False
        for pid, parent in parents.items():
            if pid not in below and (parent == root or parent in below):
                below[pid] = parent
                changed = True
    return below


def program(pid):
    try:
        return Path((Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[0]).decode()).name
    except OSError:
        return None


def web_processes(client_pid):
    return [pid for pid in descendants(client_pid) if program(pid) == WEB_PROCESS]


def mount_namespace(pid):
    return os.readlink(f"/proc/{pid}/ns/mnt")


def secret_in(home):
    secret = home / "secret.txt"
    secret.write_text("only the user may read this\n")
    return secret


def test_web_content_runs_in_its_own_view_of_the_file_system(start_client, erp, home):
    secret = secret_in(home["home"])
    client = start_client()
    erp.wait_for_login_page()
    (web,) = wait_until(lambda: web_processes(client.pid), LOAD_TIMEOUT, "the web process")

    tree = descendants(client.pid)
    ancestors, pid = [], tree[web]
    while pid != client.pid:
        ancestors.append(program(pid))
        pid = tree[pid]
    assert "bwrap" in ancestors
    assert "xdg-dbus-proxy" in {program(pid) for pid in tree}

    assert mount_namespace(web) != mount_namespace(client.pid)
    assert Path(f"/proc/{client.pid}/root{secret}").exists()
    assert not Path(f"/proc/{web}/root{secret}").exists()
    # Nothing of HOME at all; of the web data only the engine's own media-keys store, which the
    # engine binds for the web process itself (cookies and local storage stay outside).
    seen_home = Path(f"/proc/{web}/root{home['home']}")
    assert not seen_home.exists() or not any(seen_home.iterdir())
    data = home["data"]
    for path in data.rglob("*"):
        relative = path.relative_to(data)
        if relative.parts[1:2] != ("mediakeys",) and path.is_file():
            assert not Path(f"/proc/{web}/root{path}").exists(), relative
    assert "sandbox" not in client.stderr()


# Each case replaces the sandbox program for one client only, in a mount namespace of its own.
BROKEN_SANDBOX = {
    "bubblewrap-missing": ("chmod 0644 \"$stub\"", "/usr/bin/bwrap (package bubblewrap) is missing"),
    "namespaces-refused": (
        "printf '#!/bin/sh\\necho \"bwrap: No permissions to create new namespace\" >&2\\nexit 1\\n' > \"$stub\" && chmod 0755 \"$stub\"",
        "bubblewrap cannot make its namespaces: bwrap: No permissions to create new namespace"),
}


def with_bwrap_replaced(make_stub):
    """A wrapper (see start_client) that puts a stub over /usr/bin/bwrap for the client alone."""
    script = ("stub=\"$PWD/bwrap-stub\" && touch \"$stub\" && " + make_stub +
              " && mount --bind \"$stub\" /usr/bin/bwrap && exec \"$0\" \"$@\"")
    return ["unshare", "--mount", "--propagation", "private", "sh", "-c", script]


@pytest.mark.parametrize("case", sorted(BROKEN_SANDBOX))
def test_a_sandbox_that_cannot_start_refuses_with_one_fatal_line(start_client, erp, case):
    make_stub, problem = BROKEN_SANDBOX[case]
    client = start_client(wrapper=with_bwrap_replaced(make_stub))
    assert client.wait(LOAD_TIMEOUT) == 101
    lines = [line for line in client.stderr().splitlines() if line.startswith("Quendal:")]
    assert lines == [
        f"Quendal: the web-content sandbox cannot start ({problem}); refusing to show the ERP unconfined. "
        f"Install bubblewrap and xdg-dbus-proxy and allow user namespaces, or set {SANDBOX_OFF}=1 to run without it"]
    assert not any(entry["path"] == "/login" for entry in erp.requests())


def test_the_engines_off_switch_runs_unconfined_with_one_warning_line(start_client, erp, home):
    secret = secret_in(home["home"])
    # The switch also wins over a sandbox that could not start.
    client = start_client(env={SANDBOX_OFF: "1"}, wrapper=with_bwrap_replaced("chmod 0644 \"$stub\""))
    erp.wait_for_login_page()
    (web,) = wait_until(lambda: web_processes(client.pid), LOAD_TIMEOUT, "the web process")
    assert Path(f"/proc/{web}/root{secret}").exists()
    warnings = [line for line in client.stderr().splitlines() if "sandbox" in line]
    assert warnings == [f"Quendal: warning: {SANDBOX_OFF} is set: web content runs outside the sandbox, "
                        "with all of this user's rights"]


def test_a_file_from_home_uploads_and_a_download_lands_in_home_with_the_sandbox_on(start_webdriver, erp, home):
    secret = secret_in(home["home"])
    session = start_webdriver()
    driver = session.driver
    erp.wait_for_login_page()
    (web,) = wait_until(lambda: web_processes(session.client_pid), LOAD_TIMEOUT, "the web process")
    assert not Path(f"/proc/{web}/root{secret}").exists()

    driver.execute_script("""
        const input = document.createElement('input');
        input.type = 'file';
        input.id = 'upload';
        document.body.append(input);""")
    from selenium.webdriver.remote.file_detector import UselessFileDetector
    driver.file_detector = UselessFileDetector()  # the path as it is on this machine, not copied over
    driver.find_element("id", "upload").send_keys(str(secret))
    driver.set_script_timeout(LOAD_TIMEOUT)
    uploaded = driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        const file = document.getElementById('upload').files[0];
        file.text().then((text) => done([file.name, file.size, text]), (error) => done(String(error)));""")
    assert uploaded == ["secret.txt", secret.stat().st_size, secret.read_text()]

    driver.execute_script("""
        const link = document.createElement('a');
        link.href = URL.createObjectURL(new Blob(['made in the page\\n'], {type: 'text/plain'}));
        link.download = 'report.txt';
        document.body.append(link);
        link.click();""")
    def finished_download():
        # The name is reserved before the engine writes the file: wait for the written content.
        for path in home["home"].rglob("report*.txt"):
            try:
                if path.read_text() == "made in the page\n":
                    return path
            except FileNotFoundError:
                pass
        return None

    wait_until(finished_download, LOAD_TIMEOUT, "the download in HOME")
