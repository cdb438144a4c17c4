"""scripts/run.sh as a newcomer runs it without a display: it keeps out of the user's real data
directory and shows the client's window, saying what the picture is."""

import os
import struct
import subprocess
from pathlib import Path

import pytest

from conftest import BUILD_DIR, DATA_DIR_NAME, REPO, cmake_cache_value

SCREENSHOT_LINE = "run: the demo ERP's login page in the client's window: "


def png_size(path):
    header = path.read_bytes()[:24]
    assert header[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG"
    return struct.unpack(">II", header[16:24])


def test_run_script_leaves_the_real_data_directory_alone(tmp_path):
    # run.sh configures its build tree itself; on any other tree than its own kind it would
    # reconfigure and rebuild the client under test.
    if (cmake_cache_value("CMAKE_BUILD_TYPE"), cmake_cache_value("QUENDAL_ERP_HOST")) != ("Debug", "127.0.0.1:8443"):
        pytest.skip("the build tree is not the Debug demo tree that scripts/run.sh makes")
    home = tmp_path / "home"
    home.mkdir()
    # No DISPLAY: the headless path, on a private desktop of its own.
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(home), "LANG": "C.UTF-8",
           "QUENDAL_BUILD_DIR": str(BUILD_DIR)}
    run = subprocess.run(["bash", str(REPO / "scripts" / "run.sh")], env=env, cwd=REPO,
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=600)
    assert run.returncode == 0, run.stdout + run.stderr

    assert not (home / ".local" / "share" / DATA_DIR_NAME).exists()
    assert (BUILD_DIR / "run-data" / DATA_DIR_NAME).is_dir()

    lines = [line for line in run.stdout.splitlines() if line.startswith(SCREENSHOT_LINE)]
    assert len(lines) == 1, run.stdout
    screenshot = Path(lines[0][len(SCREENSHOT_LINE):])
    assert screenshot.parent == BUILD_DIR / "screenshots"
    # The client's 1280 x 800 window, not the 1920 x 1080 virtual screen.
    assert png_size(screenshot) == (1280, 800)
