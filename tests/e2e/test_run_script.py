"""scripts/run.sh as a newcomer runs it without a display: it keeps out of the user's real data
directory and shows the client's window, saying what the picture is."""

import os
import struct
import subprocess
from pathlib import Path

from conftest import BUILD_DIR, DATA_DIR_NAME, REPO

SCREENSHOT_LINE = "run: the demo ERP's login page in the client's window: "


def png_size(path):
    header = path.read_bytes()[:24]
    assert header[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG"
    return struct.unpack(">II", header[16:24])


# run.sh configures and builds the tree it is given, and pins its own demo certificate there:
# it gets a tree of its own, kept inside the build tree (as the sanitized tree is) so that a
# later run only rebuilds what changed. The tree the other tests use is never touched.
RUN_TREE = BUILD_DIR / "run-script"


def test_run_script_leaves_the_real_data_directory_alone(tmp_path):
    home = tmp_path / "home"
    home.mkdir()
    # No DISPLAY: the headless path, on a private desktop of its own.
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(home), "LANG": "C.UTF-8",
           "QUENDAL_BUILD_DIR": str(RUN_TREE)}
    shared_cache = (BUILD_DIR / "CMakeCache.txt").read_bytes()
    run = subprocess.run(["bash", str(REPO / "scripts" / "run.sh")], env=env, cwd=REPO,
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=1500)
    assert run.returncode == 0, run.stdout + run.stderr

    assert (BUILD_DIR / "CMakeCache.txt").read_bytes() == shared_cache, "run.sh reconfigured the shared tree"
    assert not (home / ".local" / "share" / DATA_DIR_NAME).exists()
    assert (RUN_TREE / "run-data" / DATA_DIR_NAME).is_dir()

    lines = [line for line in run.stdout.splitlines() if line.startswith(SCREENSHOT_LINE)]
    assert len(lines) == 1, run.stdout
    screenshot = Path(lines[0][len(SCREENSHOT_LINE):])
    assert screenshot.parent == RUN_TREE / "screenshots"
    # The client's 1280 x 800 window, not the 1920 x 1080 virtual screen.
    assert png_size(screenshot) == (1280, 800)
