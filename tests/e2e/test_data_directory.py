"""The client's own data directory and cookie file as a desk finds them after an upgrade or a
crash: a directory an earlier version left 0755 is made private, a file in its place stops the
start, and every cookie the engine stored (a nameless one too) survives the cookie-file repair
at each start."""

import stat

import pytest

from conftest import DATA_DIR_NAME, LOAD_TIMEOUT, end_pid, wait_until


def mode_of(path):
    return stat.S_IMODE(path.stat().st_mode)


@pytest.mark.parametrize("cookie_file", [False, True], ids=["empty", "with-cookie-file"])
def test_an_existing_data_directory_is_made_private_and_its_parent_is_not(
        start_client, erp, home, cookie_file):
    parent = home["data"]
    directory = parent / DATA_DIR_NAME
    directory.mkdir()
    if cookie_file:
        (directory / "cookies").write_text("127.0.0.1\tFALSE\t/\tTRUE\t1800415330\terp_preference\tcompact\tLax\n")
        (directory / "cookies").chmod(0o600)
    directory.chmod(0o755)
    parent.chmod(0o755)

    client = start_client()
    erp.wait_for_login_page()
    assert mode_of(directory) == 0o700
    assert mode_of(parent) == 0o755
    assert mode_of(directory / "cookies") == 0o600
    assert client.process.poll() is None


def test_a_file_in_place_of_the_data_directory_stops_the_start(start_client, erp, home):
    in_the_way = home["data"] / DATA_DIR_NAME
    in_the_way.write_text("not a directory\n")
    client = start_client()
    assert client.wait() == 101
    assert client.stderr().strip().splitlines()[-1] == (
        f"Failed to setup app: the data directory {in_the_way} is not a directory")
    assert in_the_way.read_text() == "not a directory\n"
    assert not any(entry["path"] == "/login" for entry in erp.requests())


def nameless_lines(cookies):
    return [line for line in cookies.read_text().splitlines()
            if not line.startswith("#") and len(line.split("\t")) >= 7 and line.split("\t")[5] == ""]


@pytest.mark.parametrize("form, value", [("equals", "abc"), ("bare", "abc2")])
def test_a_cookie_without_a_name_survives_two_restarts(
        start_webdriver, start_client, erp, home, form, value):
    session = start_webdriver()
    erp.wait_for_login_page()
    session.driver.get(f"{erp.base}/set-nameless-cookie?form={form}")
    cookies = home["data"] / DATA_DIR_NAME / "cookies"
    wait_until(lambda: cookies.exists() and nameless_lines(cookies), 10, "the nameless cookie in the cookie file")
    stored = nameless_lines(cookies)
    assert [line.split("\t")[6] for line in stored] == [value]
    end_pid(session.client_pid)

    for restart in (1, 2):
        erp.clear()
        client = start_client()
        login = erp.wait_for("GET", "/login", LOAD_TIMEOUT)
        sent = [part.strip() for part in (login["cookie"] or "").split(";")]
        assert value in sent, f"restart {restart}: the nameless cookie was not sent ({login['cookie']!r})"
        assert nameless_lines(cookies) == stored, f"restart {restart}: the cookie file lost the line"
        client.end()
