#!/usr/bin/env python3
"""Runs every benchmark side by side and prints one table of ratios.

Run through bench/run.sh, which builds what is needed and starts this on a private headless
desktop in a network namespace of its own (only loopback exists there).

Every figure is measured for the client and for the reference (a bare WebKitGTK view doing
the same work), and start-up and memory also for Debian's chromium --app, in interleaved
rounds (A B C A B C ...), so that a noisy machine slows all of them alike. The table gives the
median of the rounds and their spread (lowest to highest).

A part that fails (a program that exits or gives no answer in time, a fault of this harness) is a
row "failed: reason" of the table; every other part still runs and is printed and written to the
JSON. Each program's standard error is kept in a log file of its own beside the samples.
"""

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path
from urllib.parse import urlsplit

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tools"))
import demo_erp  # noqa: E402  (the loopback test ERP, run in this process to timestamp beacons)

PORT = 8443
LOGIN_URL = f"https://127.0.0.1:{PORT}/login"
ERP_PAGES = [f"https://127.0.0.1:{PORT}{path}" for path in demo_erp.ERP_PAGES]
DOWNLOAD_URL = f"https://127.0.0.1:{PORT}/erp/download?mib=512"
NAVIGATIONS = 50
LONG_DAY_LOADS = int(os.environ.get("BENCH_LONG_DAY_LOADS", "1000"))  # fewer only to try the bench out
LONG_DAY_INVOKES_PER_LOAD = 100
PAGE_SIZE = os.sysconf("SC_PAGE_SIZE")


# --- the demo ERP, with the arrival time of every beacon -------------------------------------

class TimedLog(demo_erp.RequestLog):
    """The demo ERP's request log, noting when each login-page beacon arrives."""

    def __init__(self):
        super().__init__()
        self.beacon = threading.Event()
        self.beacon_time = None
        self.marks = {}

    def mark(self, name, when=None):
        """Notes the first time `name` happened in this run (monotonic seconds)."""
        self.marks.setdefault(name, time.monotonic() if when is None else when)

    def add(self, entry):
        super().add(entry)
        if entry["path"] == "/login":
            self.mark("login_request")
        if entry["path"] == "/beacon" and not self.beacon.is_set():
            self.beacon_time = time.monotonic()
            self.beacon.set()

    def reset(self):
        self.clear()
        self.beacon_time = None
        self.marks = {}
        self.beacon.clear()


def start_erp(cert_dir):
    certificate = demo_erp.ensure_certificate(cert_dir).resolve()
    server = demo_erp.serve("127.0.0.1", PORT, certificate)
    log = TimedLog()

    class TimedHandler(server.RequestHandlerClass):
        """Stamps the connection's arrival, its TLS handshake and the first /login answer."""

        def setup(self):
            log.mark("tcp_accepted")
            super().setup()
            self.request.do_handshake()  # the server defers it to the first read
            log.mark("tls_done")

        def _send(self, *args, **kwargs):
            super()._send(*args, **kwargs)
            if urlsplit(self.path).path == "/login":
                log.mark("login_answered")

    TimedHandler.log = log
    server.RequestHandlerClass = TimedHandler
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, log, certificate


def spki_hash(certificate):
    """Base64 SHA-256 of the certificate's public key: what chromium is told to trust."""
    key = subprocess.run(["openssl", "x509", "-in", str(certificate), "-pubkey", "-noout"],
                         check=True, capture_output=True).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=key,
                         check=True, capture_output=True).stdout
    digest = subprocess.run(["openssl", "dgst", "-sha256", "-binary"], input=der,
                            check=True, capture_output=True).stdout
    return subprocess.run(["openssl", "base64"], input=digest, check=True,
                          capture_output=True).stdout.decode().strip()


# --- process trees -----------------------------------------------------------------------------

def descendants(root_pid):
    """The PIDs of root_pid and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = Path(f"/proc/{entry}/stat").read_text()
        except OSError:
            continue
        parent = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(parent, []).append(int(entry))
    found, todo = [], [root_pid]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def tree_memory(root_pid, only_root=False):
    """(unique physical bytes, summed PSS bytes, process count) of the whole tree (or, with
    `only_root`, of its first process alone).

    Unique: every present page of every process, by its frame number from /proc/PID/pagemap,
    counted once however many processes map it. Needs root to see frame numbers."""
    frames = set()
    pss = 0
    pids = [root_pid] if only_root else descendants(root_pid)
    for pid in pids:
        try:
            for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    pss += int(line.split()[1]) * 1024
            ranges = []
            start = end = None
            for line in Path(f"/proc/{pid}/smaps").read_text().splitlines():
                head = line.split(None, 1)[0]
                if "-" in head and not head.endswith(":"):
                    low, high = head.split("-")
                    start, end = int(low, 16), int(high, 16)
                elif head == "Rss:" and int(line.split()[1]) > 0:
                    ranges.append((start, end))
            with open(f"/proc/{pid}/pagemap", "rb") as pagemap:
                for low, high in ranges:
                    pagemap.seek(low // PAGE_SIZE * 8)
                    data = pagemap.read((high - low) // PAGE_SIZE * 8)
                    for i in range(0, len(data), 8):
                        value = int.from_bytes(data[i:i + 8], "little")
                        if value >> 63:  # present in memory (not swapped)
                            frames.add(value & ((1 << 55) - 1))
        except (OSError, ValueError):
            continue  # the process ended while it was being read
    return len(frames) * PAGE_SIZE, pss, len(pids)


def end_tree(process):
    """Ends a started program by its PID, then any child of it still alive, by PID."""
    pids = descendants(process.pid)
    process.terminate()
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    deadline = time.monotonic() + 5
    for pid in pids[1:]:
        while time.monotonic() < deadline and Path(f"/proc/{pid}").exists():
            time.sleep(0.05)
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


# --- the machine ------------------------------------------------------------------------------

def cpu_times():
    """(busy, steal, total) jiffies of the whole machine from /proc/stat."""
    fields = [int(v) for v in Path("/proc/stat").read_text().split("\n", 1)[0].split()[1:]]
    user, nice, system, idle, iowait, irq, softirq, steal = (fields + [0] * 8)[:8]
    total = user + nice + system + idle + iowait + irq + softirq + steal
    return user + nice + system + irq + softirq, steal, total


def work_ms():
    """How long a fixed piece of CPU work takes now, in ms. A host that gives this machine less
    CPU than it did (other guests, throttling) shows here even when no steal time is reported."""
    start = time.perf_counter()
    total = 0
    for i in range(1_000_000):
        total += i
    return (time.perf_counter() - start) * 1e3


def machine_load(seconds=1.0):
    """What the rest of the machine does while the bench runs nothing: the load average, the
    share of all cores busy (and stolen by the hypervisor) over `seconds`, and the time of a
    fixed piece of work."""
    busy0, steal0, total0 = cpu_times()
    time.sleep(seconds)
    busy1, steal1, total1 = cpu_times()
    span = max(total1 - total0, 1)
    return {"load1": os.getloadavg()[0], "busy_pct": 100.0 * (busy1 - busy0) / span,
            "steal_pct": 100.0 * (steal1 - steal0) / span, "work_ms": work_ms()}


# A round is taken on a loaded machine when, with none of the bench's programs running, other
# work keeps more than this share of the cores busy, or the hypervisor steals more than this.
BUSY_LIMIT_PCT = 10.0
STEAL_LIMIT_PCT = 2.0
# A check whose fixed piece of work takes this much longer than the fastest check of the run
# found the host slower than it can be.
SLOW_HOST_FACTOR = 1.3


def is_loaded(sample):
    return sample["busy_pct"] > BUSY_LIMIT_PCT or sample["steal_pct"] > STEAL_LIMIT_PCT


class QuietCheck:
    """Samples the machine before every round; flags (or, when asked, refuses) a loaded run."""

    def __init__(self, mode):
        self.mode = mode  # None (off), "flag" or "refuse"
        self.samples = []

    def check(self, what):
        if not self.mode:
            return
        sample = machine_load()
        sample["what"] = what
        self.samples.append(sample)
        if is_loaded(sample):
            print(f"quiet check: machine loaded before {what}: load {sample['load1']:.1f}, "
                  f"{sample['busy_pct']:.0f} % busy, {sample['steal_pct']:.1f} % stolen", file=sys.stderr, flush=True)
            if self.mode == "refuse":
                raise SystemExit("quiet check: refusing to measure on a loaded machine "
                                 "(run with --quiet-check=flag to measure anyway)")

    def summary(self):
        if not self.samples:
            return "machine load not checked (no --quiet-check)"
        loaded = sum(1 for s in self.samples if is_loaded(s))
        busy = sorted(s["busy_pct"] for s in self.samples)
        steal = max(s["steal_pct"] for s in self.samples)
        load = max(s["load1"] for s in self.samples)
        work = sorted(s["work_ms"] for s in self.samples)
        slow = sum(1 for s in self.samples if s["work_ms"] > SLOW_HOST_FACTOR * work[0])
        verdict = "QUIET" if loaded == 0 else f"LOADED in {loaded} of {len(self.samples)} checks"
        if slow:
            verdict += f", SLOW HOST in {slow} of {len(self.samples)} checks"
        return (f"quiet check: {verdict}; other work kept {busy[0]:.0f}–{busy[-1]:.0f} % of the cores busy "
                f"(median {statistics.median(busy):.0f} %), steal up to {steal:.1f} %, load average up to {load:.1f}; "
                f"a fixed piece of work took {work[0]:.0f}–{work[-1]:.0f} ms (median {statistics.median(work):.0f}; "
                f"compare runs by it) (limits: {BUSY_LIMIT_PCT:.0f} % busy, {STEAL_LIMIT_PCT:.0f} % steal, "
                f"work {SLOW_HOST_FACTOR} × the fastest check)")


# --- the programs ------------------------------------------------------------------------------

def said(output):
    """The end of a program's standard output, for a failure's reason."""
    output = (output or "").strip()
    return f": {output[-300:]}" if output else ""


class Started:
    """A program started to its login page's beacon."""

    def __init__(self, process, data_home, probe_file, started, loaded, marks):
        self.process, self.data_home, self.probe_file = process, data_home, probe_file
        self.started, self.loaded, self.marks = started, loaded, marks


class Bench:
    def __init__(self, options):
        self.quendal = options.quendal
        self.bench_dir = options.bench_dir
        self.work = Path(tempfile.mkdtemp(prefix="quendal-bench-"))
        # What a real user keeps between runs (GStreamer's registry, fontconfig's and mesa's
        # caches, ...) lives here and is the same for every program; web data is fresh per run.
        self.home = self.work / "home"
        (self.home / ".cache").mkdir(parents=True)
        (self.home / ".config").mkdir(parents=True)
        # Each program's standard error, one file per run, kept after the run.
        self.logs = options.log_dir
        self.logs.mkdir(parents=True, exist_ok=True)
        self.last_log = None
        self.log_count = 0
        # PART or PART:PROGRAM: that part's program is replaced by one that fails (shows a failed row).
        # Faults planted in the long day to see what the programs make of them (--long-day-hold,
        # --long-day-stall): the seconds its half-way stop is held and the stall after the calls.
        self.long_day_hold = options.long_day_hold
        self.long_day_stall = options.long_day_stall
        self.planted = [tuple(p.split(":", 1)) if ":" in p else (p, None)
                        for p in (options.plant_failure or "").split(",") if p]
        self.server, self.log, self.certificate = start_erp(options.cert_dir)
        self.spki = spki_hash(self.certificate)
        self.runs = 0
        # The reference runs its web content in the engine's sandbox, as the client does, unless
        # asked not to: start-up and memory then compare like with like.
        self.reference_sandbox = not options.reference_sandbox_off
        # The client's document-start scripts, for the reference's bisection experiments.
        self.scripts = self.work / "scripts"
        subprocess.run([str(self.bench_dir / "bench_engine"), "--dump-scripts", str(self.scripts)], check=True)

    def reference_environment(self, experiments):
        return {"REFERENCE_EXPERIMENTS": ",".join(experiments), "REFERENCE_SCRIPTS_DIR": str(self.scripts),
                "REFERENCE_SANDBOX": "1" if self.reference_sandbox else "0"}

    def environment(self, data_home):
        env = dict(os.environ)
        env.update(HOME=str(self.home), XDG_CACHE_HOME=str(self.home / ".cache"),
                   XDG_CONFIG_HOME=str(self.home / ".config"), XDG_DATA_HOME=str(data_home))
        env.pop("BRIDGE_AUTOMATION", None)
        return env

    def error_log(self, program, part):
        """A new file for the standard error of `program` running `part`; the child keeps it open."""
        self.log_count += 1
        self.last_log = self.logs / f"{self.log_count:04d}-{program}-{part}.log"
        return open(self.last_log, "w")

    def failure(self, text):
        """A RuntimeError whose text ends with the last line the program wrote to standard error."""
        tail = ""
        if self.last_log and self.last_log.exists():
            lines = [line.strip() for line in self.last_log.read_text(errors="replace").splitlines() if line.strip()]
            if lines:
                tail = f" (standard error: {lines[-1][-200:]})"
        return RuntimeError(text + tail)

    def planted_command(self, part, program, command):
        """`command`, or one that exits with an error if a failure is planted in this part."""
        for planted_part, planted_program in self.planted:
            if planted_part == part and planted_program in (None, program):
                return [sys.executable, "-c", "import sys; sys.stderr.write('planted failure\\n'); sys.exit(3)"]
        return command

    def fresh_dir(self):
        self.runs += 1
        path = self.work / f"run-{self.runs}"
        path.mkdir()
        return path

    def start_command(self, program, data_home):
        """The command line and extra environment of `program`: "quendal", "chromium",
        "reference", or "reference+A+B" (the reference with engine experiments A and B)."""
        probe = self.bench_dir / "libshown_probe.so"
        if program == "quendal":
            return [str(self.quendal)], {"LD_PRELOAD": str(probe)}
        if program == UNCONFINED:
            return [str(self.quendal)], {"LD_PRELOAD": str(probe), SANDBOX_OFF: "1"}
        if program.startswith("reference"):
            experiments = program.split("+")[1:]
            return [str(self.bench_dir / "reference"), LOGIN_URL, str(self.certificate),
                    "127.0.0.1"], dict(self.reference_environment(experiments), LD_PRELOAD=str(probe))
        command = ["chromium", f"--app={LOGIN_URL}", f"--user-data-dir={data_home / 'chromium'}",
                   "--window-size=1280,800", "--no-first-run", "--no-default-browser-check",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   "--disable-quic", "--disable-gpu", "--password-store=basic",
                   f"--ignore-certificate-errors-spki-list={self.spki}"]
        if os.geteuid() == 0:
            command.append("--no-sandbox")  # chromium refuses to start as root otherwise
        return command, {}

    def launch(self, program, trace=None, part="start-up"):
        """Starts `program` on fresh web data and waits for the login page's beacon.

        With `trace` (a file path), the program runs under strace, which notes every execve and
        connect of the whole tree with wall-clock times (the environment goes to the traced
        program only, so the probe is never preloaded into strace itself)."""
        data_home = self.fresh_dir()
        command, extra = self.start_command(program, data_home)
        command = self.planted_command(part, program, command)
        errors = self.error_log(program, part)
        env = self.environment(data_home)
        probe_file = data_home / "probe"
        extra = dict(extra, BENCH_PROBE_FILE=str(probe_file))
        if trace:
            command = ["strace", "-f", "-ttt", "-qq", "--seccomp-bpf", "-e", "trace=execve,connect",
                       "-s", "300", "-o", str(trace)] + [f"-E{k}={v}" for k, v in extra.items()] + command
        else:
            env.update(extra)
        self.log.reset()
        started = time.monotonic()
        with errors:
            process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=errors)
        deadline = time.monotonic() + 60
        while not self.log.beacon.wait(timeout=0.2):
            if process.poll() is not None:
                shutil.rmtree(data_home, ignore_errors=True)
                raise self.failure(f"{program}: ended ({process.returncode}) before its login page loaded")
            if time.monotonic() > deadline:
                end_tree(process)
                shutil.rmtree(data_home, ignore_errors=True)
                raise self.failure(f"{program}: the login page did not load within 60 s")
        return Started(process, data_home, probe_file, started, self.log.beacon_time, dict(self.log.marks))

    @staticmethod
    def probe_marks(run):
        """libraries_loaded_ms and window_shown_ms from the preloaded probe, when it wrote them."""
        figures = {}
        if run.probe_file.exists():
            marks = dict(line.split() for line in run.probe_file.read_text().splitlines())
            if "loaded" in marks:
                figures["libraries_loaded_ms"] = int(marks["loaded"]) / 1e6 - run.started * 1e3
            if "shown" in marks:
                figures["window_shown_ms"] = int(marks["shown"]) / 1e6 - run.started * 1e3
        return figures

    def start_up(self, program):
        """One cold start to the login page's beacon, then the memory one second later."""
        run = self.launch(program)
        try:
            time.sleep(1.0)
            unique, pss, count = tree_memory(run.process.pid)
        finally:
            end_tree(run.process)
        figures = {"startup_ms": (run.loaded - run.started) * 1e3, "memory_unique_MiB": unique / 2**20,
                   "memory_pss_MiB": pss / 2**20, "processes": count}
        figures.update(self.probe_marks(run))
        shutil.rmtree(run.data_home, ignore_errors=True)
        return figures

    def idle_memory(self, programs, seconds=60):
        """Each program started to its beacon, then all left idle together for `seconds`; the
        memory of each tree after that. Memory is not a timing, so they may run side by side.
        A program that does not start is left out, its reason in the answer's "failed"."""
        runs = {}
        figures = {"failed": {}}
        try:
            for program in programs:
                try:
                    runs[program] = self.launch(program, part="idle")
                except RuntimeError as error:
                    figures["failed"][program] = str(error)
            time.sleep(seconds)
            for program, run in runs.items():
                unique, pss, _ = tree_memory(run.process.pid)
                figures[program] = {"memory_idle60_unique_MiB": unique / 2**20, "memory_idle60_pss_MiB": pss / 2**20}
        finally:
            for run in runs.values():
                end_tree(run.process)
                shutil.rmtree(run.data_home, ignore_errors=True)
        return figures

    def timeline(self, program):
        """One start under strace: when each step happened, in ms after the program was started."""
        trace = self.work / f"trace-{self.runs + 1}"
        offset = time.time() - time.monotonic()  # strace stamps wall-clock time
        run = self.launch(program, trace=trace, part="timeline")
        time.sleep(0.5)
        # The traced program first: strace, once ended, would leave its tracees running.
        for pid in descendants(run.process.pid)[1:2]:
            os.kill(pid, signal.SIGTERM)
        end_tree(run.process)
        events = dict(self.probe_marks(run))
        since = lambda moment: (moment - run.started) * 1e3  # noqa: E731
        for name, moment in run.marks.items():
            events[f"{name}_ms"] = since(moment)
        events["beacon_ms"] = since(run.loaded)
        for line in trace.read_text(errors="replace").splitlines():
            parts = line.split(None, 2)
            if len(parts) < 3:
                continue
            moment = float(parts[1]) - offset
            call = parts[2]
            name = None
            if call.startswith("execve("):
                if "WebKitWebProcess" in call.split(",")[0] or "--type=renderer" in call:
                    name = "web_process_exec_ms"
                elif "WebKitNetworkProcess" in call.split(",")[0] or "network.mojom.NetworkService" in call:
                    name = "network_process_exec_ms"
                elif "--type=gpu-process" in call:
                    name = "gpu_process_exec_ms"
            elif call.startswith("connect(") and "htons(%d)" % PORT in call:
                name = "erp_connect_ms"
            if name and name not in events:
                events[name] = since(moment)
        shutil.rmtree(run.data_home, ignore_errors=True)
        trace.unlink(missing_ok=True)
        return events

    def pages_command(self, program, mode, count, invokes, urls):
        """The command line and environment of a page-load run (navigate.hpp)."""
        data_home = self.fresh_dir()
        tail = [mode, str(count), str(invokes), str(self.certificate), "127.0.0.1"] + urls
        if program == "quendal":
            command = [str(self.bench_dir / "bench_engine"), "--pages"] + tail
        else:
            command = [str(self.bench_dir / "reference"), "--pages"] + tail
        env = self.environment(data_home)
        if program.startswith("reference"):
            env.update(self.reference_environment(program.split("+")[1:]))
        return self.planted_command(mode, program, command), env, data_home

    def run_pages(self, program, mode, count, invokes, urls, timeout=300):
        errors = self.error_log(program, mode)
        command, env, data_home = self.pages_command(program, mode, count, invokes, urls)
        with errors:
            process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=errors, text=True)
        try:
            output, _ = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            end_tree(process)
            raise self.failure(f"{program} {mode}: no answer within {timeout} s")
        finally:
            shutil.rmtree(data_home, ignore_errors=True)
            shutil.rmtree(self.home / "Downloads", ignore_errors=True)
        lines = [line for line in output.splitlines() if line.startswith("{")]
        if process.returncode != 0 or not lines:
            raise self.failure(f"{program} {mode}: failed ({process.returncode}){said(output)}")
        return json.loads(lines[-1])

    def navigate(self, program):
        """Loads per second between the demo ERP's two heavy pages, after two uncounted loads."""
        return self.run_pages(program, "navigate", NAVIGATIONS, 0, ERP_PAGES)

    def download(self, program):
        """MB/s of one 512 MiB download from the demo ERP into the desktop's download directory."""
        figures = self.run_pages(program, "download", 1, 0, [DOWNLOAD_URL])
        if int(figures.pop("download_bytes")) != 512 * 2**20:
            raise RuntimeError(f"{program}: the download is not 512 MiB")
        return figures

    def long_day(self, program, loads=LONG_DAY_LOADS, invokes=LONG_DAY_INVOKES_PER_LOAD):
        """The memory of the tree and of the UI process after the first ERP page load, and again
        after `loads` loads with `invokes` calls after each; the growth in per cent."""
        errors = self.error_log(program, "long-day")
        command, env, data_home = self.pages_command(program, "long-day", loads, invokes, ERP_PAGES)
        if self.long_day_stall:
            env["BENCH_LONG_DAY_STALL"] = self.long_day_stall  # read by navigate.hpp
        with errors:
            process = subprocess.Popen(command, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=errors, text=True)
        memory = {}
        try:
            for mark in ("first", "half", "last"):
                line = process.stdout.readline()
                if line.strip() != f"ready {mark}":
                    process.wait(timeout=10)
                    raise self.failure(f"{program} long day: expected 'ready {mark}', got {line!r} "
                                       f"(exit {process.returncode})")
                # The last load's work settles, as for the start-up figure; the program's main loop
                # stands still meanwhile.
                time.sleep(self.long_day_hold if mark == "half" else 1.0)
                memory[mark] = (tree_memory(process.pid)[0], tree_memory(process.pid, only_root=True)[0])
                process.stdin.write("go\n")
                process.stdin.flush()
            output = process.stdout.read()
            process.wait(timeout=60)
        finally:
            if process.poll() is None:
                end_tree(process)
            shutil.rmtree(data_home, ignore_errors=True)
        if process.returncode != 0:
            raise self.failure(f"{program} long day: failed ({process.returncode}){said(output)}")
        (tree0, ui0), (tree_half, ui_half), (tree1, ui1) = memory["first"], memory["half"], memory["last"]
        return {"long_day_growth_pct": 100.0 * (tree1 - tree0) / tree0,
                "long_day_ui_growth_pct": 100.0 * (ui1 - ui0) / ui0,
                "long_day_second_half_growth_pct": 100.0 * (tree1 - tree_half) / tree_half,
                "long_day_ui_second_half_growth_pct": 100.0 * (ui1 - ui_half) / ui_half,
                "long_day_unique_MiB": tree1 / 2**20}

    def in_page(self, program, suite):
        """One run of an in-page suite; returns its figures."""
        data_home = self.fresh_dir()
        script = data_home / "bench.js"
        target = "quendal" if program == "quendal" else "reference"
        call = {"invoke": f"invokeSuite('{target}')", "channel": "channelSuite()",
                "fallback": "fallbackSuite()", "bisect": f"bisectSuite('{target}')",
                "split": f"splitSuite('{target}')"}[suite]
        script.write_text((ROOT / "bench" / "page" / "bench.js").read_text()
                          + f"\nreturn JSON.stringify(await {call});\n")
        if program == "quendal":
            command = [str(self.bench_dir / "bench_engine")]
            if suite == "fallback":
                command.append("--refuse-ipc")
            command.append(str(script))
        else:
            command = [str(self.bench_dir / "reference"), "--bench", str(script)]
        env = self.environment(data_home)
        if program.startswith("reference"):
            env.update(self.reference_environment(program.split("+")[1:]))
        command = self.planted_command(suite, program, command)
        with self.error_log(program, suite) as errors:
            process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE, stderr=errors, text=True)
        try:
            output, _ = process.communicate(timeout=240)
        except subprocess.TimeoutExpired:
            end_tree(process)
            raise self.failure(f"{program} {suite}: no answer within 240 s")
        finally:
            shutil.rmtree(data_home, ignore_errors=True)
        lines = [line for line in output.splitlines() if line.startswith("{")]
        if process.returncode != 0 or not lines:
            raise self.failure(f"{program} {suite}: failed ({process.returncode}){said(output)}")
        return json.loads(lines[-1])

    def context(self):
        """The compiled context's build time (bench_engine --context)."""
        command = self.planted_command("context", "quendal", [str(self.bench_dir / "bench_engine"), "--context", "200"])
        with self.error_log("quendal", "context") as errors:
            done = subprocess.run(command, stdout=subprocess.PIPE, stderr=errors, text=True, timeout=120)
        if done.returncode != 0:
            raise self.failure(f"quendal context: failed ({done.returncode})")
        return json.loads(done.stdout)

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        shutil.rmtree(self.work, ignore_errors=True)


# --- the table -------------------------------------------------------------------------------

# The client once more with the engine's switch that runs web content outside its sandbox
# (--sandbox-off): what the sandbox costs, side by side with the confined client.
UNCONFINED = "quendal-unconfined"
SANDBOX_OFF = "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"
SANDBOX_ROWS = [("startup_ms", "ms", 0), ("window_shown_ms", "ms", 0), ("memory_unique_MiB", "MiB", 1),
                ("memory_pss_MiB", "MiB", 1), ("processes", "", 0)]


def print_sandbox_table(samples):
    print("\n| figure | unit | Quendal (sandbox on) | sandbox off | ratio on/off |")
    print("|---|---|---|---|---|")
    for name, unit, digits in SANDBOX_ROWS:
        values = samples.get(name, {})
        on, off = values.get("quendal", []), values.get(UNCONFINED, [])
        if on and off:
            print(f"| {name} | {unit} | {cell(on, digits)} | {cell(off, digits)} | {ratio(on, off):.2f} |")


def collect(samples, program, figures):
    for name, value in figures.items():
        samples.setdefault(name, {}).setdefault(program, []).append(value)


def cell(values, digits):
    if not values:
        return "—"
    median = statistics.median(values)
    if len(values) == 1:
        return f"{median:.{digits}f}"
    return f"{median:.{digits}f} [{min(values):.{digits}f}–{max(values):.{digits}f}]"


def ratio(ours, theirs):
    if not ours or not theirs:
        return None
    return statistics.median(ours) / statistics.median(theirs)


def ratio_cell(ours, theirs):
    """The ratio of the medians, and beside it the spread of the per-round ratios (round i of
    one program against round i of the other: the rounds are interleaved)."""
    r = ratio(ours, theirs)
    if r is None:
        return "—"
    pairs = [a / b for a, b in zip(ours, theirs) if b]
    if len(pairs) < 2:
        return f"{r:.2f}"
    return f"{r:.2f} [{min(pairs):.2f}–{max(pairs):.2f}]"


# (figure, unit, digits, higher is better, target vs reference, target vs chromium)
ROWS = [
    ("startup_ms", "ms", 0, False, 1.0, 1.0),
    ("window_shown_ms", "ms", 0, False, None, None),
    ("libraries_loaded_ms", "ms", 0, False, None, None),
    ("memory_unique_MiB", "MiB", 1, False, 1.0, 0.90),
    ("memory_pss_MiB", "MiB", 1, False, 1.0, 0.90),
    ("memory_idle60_unique_MiB", "MiB", 1, False, 1.0, 0.90),
    ("memory_idle60_pss_MiB", "MiB", 1, False, 1.0, 0.90),
    ("processes", "", 0, False, None, None),
    ("invoke_sequential_per_s", "calls/s", 0, True, None, None),
    ("invoke_concurrent_1000_per_s", "calls/s", 0, True, None, None),
    ("invoke_shaped_sequential_per_s", "calls/s", 0, True, 0.95, None),
    ("invoke_shaped_concurrent_1000_per_s", "calls/s", 0, True, 0.95, None),
    ("echo_raw_64MiB_MBps", "MB/s", 1, True, 0.8, None),
    ("echo_json_4MiB_MBps", "MB/s", 1, True, 0.95, None),
    ("fallback_json_1MiB_MBps", "MB/s", 1, True, None, None),
    ("eval_json_parse_1MiB_ms", "ms", 2, False, None, None),
    ("channel_small_per_s", "msgs/s", 0, True, None, None),
    ("channel_parked_1MiB_per_s", "msgs/s", 1, True, None, None),
    ("navigate_erp_per_s", "loads/s", 2, True, 0.95, None),
    ("download_512MiB_MBps", "MB/s", 1, True, 0.95, None),
    ("long_day_growth_pct", "%", 1, False, None, None),
    ("long_day_ui_growth_pct", "%", 1, False, None, None),
    ("long_day_second_half_growth_pct", "%", 1, False, None, None),
    ("long_day_ui_second_half_growth_pct", "%", 1, False, None, None),
    ("long_day_unique_MiB", "MiB", 1, False, None, None),
    ("asset_main_js_per_s", "req/s", 0, True, 0.95, None),
    ("asset_index_html_per_s", "req/s", 0, True, 0.95, None),
    ("context_build_us", "µs", 0, False, None, None),
    ("stripped_executable_bytes", "bytes", 0, False, None, None),
]

NOTES = {
    "eval_json_parse_1MiB_ms": "reference column: the same object inline as a script literal",
    "channel_small_per_s": "target ≥ 20000 in order; no reference",
    "stripped_executable_bytes": "target ≤ 1.5 MB (1,500,000 bytes)",
    "invoke_shaped_sequential_per_s": "Quendal: invoke again; reference: a fetch shaped like an ipc call "
                                      "(across origins, the four request headers, a JSON answer with the "
                                      "four ipc answer headers)",
    "invoke_shaped_concurrent_1000_per_s": "the same, 1,000 at once",
    "asset_main_js_per_s": "reference: the same file, its bytes with the client's two headers (in runs before "
                           "2027-01-02: a 41-byte constant)",
    "asset_index_html_per_s": "reference: the same file, its bytes with the client's two headers",
    "memory_idle60_unique_MiB": "the three programs idle side by side for 60 s after their beacons",
    "navigate_erp_per_s": f"{NAVIGATIONS} loads between the demo ERP's two pages of an ERP's weight (100 KB HTML, "
                          "300 KB script, 50 KB style, 20 images; the shared files cached), after two uncounted",
    "download_512MiB_MBps": "one 512 MiB attachment from the demo ERP into the download directory; the client's "
                            "handler (its name, its notice) against a plain one",
    "long_day_growth_pct": f"unique memory of the tree after {LONG_DAY_LOADS} ERP page loads with "
                           f"{LONG_DAY_INVOKES_PER_LOAD} calls after each, against after the first load "
                           "(target ≤ 5 %; one run each; reference: its shaped call for the invoke)",
    "long_day_ui_growth_pct": "the same for the UI process alone (target ≤ 2 %)",
    "long_day_second_half_growth_pct": f"the tree's growth over the second {LONG_DAY_LOADS // 2} loads alone: "
                                       "what caches that fill early leave of the growth",
    "long_day_ui_second_half_growth_pct": "the same for the UI process alone",
}

# The steps of one start, in the order they happen.
TIMELINE = [
    ("libraries_loaded_ms", "libraries loaded (just before main)"),
    ("network_process_exec_ms", "network process exec"),
    ("web_process_exec_ms", "web (renderer) process exec"),
    ("gpu_process_exec_ms", "GPU process exec"),
    ("window_shown_ms", "window shown"),
    ("erp_connect_ms", "TCP connect to the ERP"),
    ("tcp_accepted_ms", "ERP accepts the connection"),
    ("tls_done_ms", "TLS handshake done (server side)"),
    ("login_request_ms", "GET /login received"),
    ("login_answered_ms", "/login answered (first byte on its way)"),
    ("beacon_ms", "load finished (beacon received)"),
]


def lower_quartile(values):
    if len(values) < 2:
        return values[0] if values else None
    return statistics.quantiles(values, n=4, method="inclusive")[0]


def verdict(higher_better, ours, theirs, target):
    """Whether the target is met by the ratio of the medians and by the ratio of the lower
    quartiles (the rounds the machine's other work slowed least, for timings)."""
    if target is None or not ours or not theirs:
        return ""

    def met(value):
        return "met" if (value >= target if higher_better else value <= target) else "MISSED"

    q_ours, q_theirs = lower_quartile(ours), lower_quartile(theirs)
    by_quartile = met(q_ours / q_theirs) if q_theirs else "—"
    return f"median {met(ratio(ours, theirs))}, lower quartile {by_quartile} ({'≥' if higher_better else '≤'} {target})"


def print_failures(failures):
    """One row per failed part, in the figures' table: what failed is not silently missing."""
    for failure in failures:
        where = f"round {failure['round']}" if failure["round"] else "once"
        print(f"| {failure['part']} ({failure['program']}, {where}) | | failed: {failure['reason']} "
              "| | | | | | |")


def print_table(samples, rounds, page_rounds, quiet, failures=()):
    print(f"\n{quiet.summary()}\n")
    print(f"median [lowest–highest] of {rounds} interleaved start-up rounds, {page_rounds} in-page rounds; "
          "ratio of the medians [lowest–highest per-round ratio]; each target is judged on the ratio of the "
          "medians and on the ratio of the lower quartiles\n")
    print("| figure | unit | Quendal | reference | ratio | target | chromium | ratio | target |")
    print("|---|---|---|---|---|---|---|---|---|")
    for name, unit, digits, higher, target_ref, target_chromium in ROWS:
        values = samples.get(name, {})
        ours = values.get("quendal", [])
        if not ours:
            continue
        reference = values.get("reference", [])
        chromium = values.get("chromium", [])
        if name == "eval_json_parse_1MiB_ms":
            reference = values.get("inline", [])
        target_text = verdict(higher, ours, reference, target_ref)
        if name == "channel_small_per_s":
            target_text = ("met" if statistics.median(ours) >= 20000 else "MISSED") + " (≥ 20000/s)"
        if name == "stripped_executable_bytes":
            target_text = ("met" if ours[0] <= 1_500_000 else "MISSED") + " (≤ 1.5 MB)"
        if name in ("long_day_growth_pct", "long_day_ui_growth_pct"):
            limit = 5.0 if name == "long_day_growth_pct" else 2.0
            target_text = ("met" if statistics.median(ours) <= limit else "MISSED") + f" (≤ {limit:.0f} %)"
        print(f"| {name} | {unit} | {cell(ours, digits)} | {cell(reference, digits)} | "
              f"{ratio_cell(ours, reference)} | {target_text} | {cell(chromium, digits)} | "
              f"{ratio_cell(ours, chromium)} | {verdict(higher, ours, chromium, target_chromium)} |")
    print_failures(failures)
    print()
    for name, note in NOTES.items():
        print(f"- {name}: {note}")


def print_timeline(timelines, programs):
    if not timelines:
        return
    count = max(len(v) for v in timelines.values())
    print(f"\nTimeline of one start: median ms after exec of {count} traced starts (strace -f on execve and "
          "connect only; tracing adds a little to every step)\n")
    print("| step | " + " | ".join(programs) + " |")
    print("|---|" + "---|" * len(programs))
    for name, label in TIMELINE:
        cells = []
        for program in programs:
            values = [run[name] for run in timelines.get(program, []) if name in run]
            cells.append(f"{statistics.median(values):.0f}" if values else "—")
        if any(c != "—" for c in cells):
            print(f"| {label} | " + " | ".join(cells) + " |")


def print_experiments(samples, experiments):
    if not experiments:
        return
    print("\nEngine experiments on the bare reference, each against the plain reference of the same rounds\n")
    print("| reference with | startup_ms | ratio | memory_unique_MiB | ratio | memory_idle60_unique_MiB | ratio |")
    print("|---|---|---|---|---|---|---|")
    for program in ["reference"] + experiments:
        row = [program.removeprefix("reference").lstrip("+") or "(nothing)"]
        for name, digits in (("startup_ms", 0), ("memory_unique_MiB", 1), ("memory_idle60_unique_MiB", 1)):
            ours = samples.get(name, {}).get(program, [])
            base = samples.get(name, {}).get("reference", [])
            row += [cell(ours, digits), ratio_cell(ours, base)]
        print("| " + " | ".join(row) + " |")


BISECT_ROWS = ["trivial_fetch_sequential_per_s", "trivial_fetch_concurrent_1000_per_s",
               "shaped_sequential_per_s", "shaped_concurrent_1000_per_s"]
SPLIT_ROWS = ["invoke_sequential_per_s", "call_by_hand_sequential_per_s",
              "invoke_concurrent_1000_per_s", "call_by_hand_concurrent_1000_per_s"]


def print_bisection(samples, pairs, pieces, rounds, quiet, rows):
    print(f"\n{quiet.summary()}\n")
    print(f"Bisection: each piece run right after a plain reference, {rounds} such pairs per piece; median "
          "[lowest–highest] per second, and the median [lowest–highest] of the pairs' ratios\n")
    print("| reference with | " + " | ".join(f"{name} | ratio" for name in rows) + " |")
    print("|---|" + "---|---|" * len(rows))
    for piece in pieces:
        row = [piece.removeprefix("reference+") if piece.startswith("reference+") else piece]
        for name in rows:
            ratios = sorted(pairs.get(piece, {}).get(name, []))
            row.append(cell(samples.get(name, {}).get(piece, []), 0))
            row.append(f"{statistics.median(ratios):.2f} [{ratios[0]:.2f}–{ratios[-1]:.2f}]" if ratios else "—")
        print("| " + " | ".join(row) + " |")
    reference = ["(plain reference, every pair)"]
    for name in rows:
        reference += [cell(samples.get(name, {}).get("reference", []), 0), "1.00"]
    print("| " + " | ".join(reference) + " |")


def run_bisection(bench, options, quiet):
    """Only the in-page bisection: each of the client's pieces on the reference (and the client
    itself), every run right after a run of the plain reference, so that each ratio compares two
    runs a few seconds apart on a machine whose load changes by the minute."""
    pieces = [f"reference+{e}" for e in options.bisect.split(",") if e] + ["quendal"]
    samples, pairs = {}, {}
    rows = ["navigate_erp_per_s"] if options.bisect_navigate else SPLIT_ROWS if options.split else BISECT_ROWS
    suite = "split" if options.split else "bisect"
    run = bench.navigate if options.bisect_navigate else (lambda program: bench.in_page(program, suite))
    for round_number in range(options.page_rounds):
        quiet.check(f"bisection round {round_number + 1}")
        for piece in pieces:
            plain = run("reference")
            figures = run(piece)
            collect(samples, "reference", plain)
            collect(samples, piece, figures)
            for name in rows:
                if name in figures and plain.get(name):
                    pairs.setdefault(piece, {}).setdefault(name, []).append(figures[name] / plain[name])
        print(f"bisection round {round_number + 1}/{options.page_rounds} done", file=sys.stderr, flush=True)
    if options.json:
        options.json.write_text(json.dumps({"samples": samples, "pairs": pairs, "machine": quiet.samples}, indent=1))
    print_bisection(samples, pairs, pieces, options.page_rounds, quiet, rows)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quendal", type=Path, required=True, help="the Release client executable")
    parser.add_argument("--bench-dir", type=Path, required=True, help="where reference and bench_engine are built")
    parser.add_argument("--cert-dir", type=Path, required=True, help="the demo ERP certificate the client pins")
    parser.add_argument("--rounds", type=int, default=11, help="start-up rounds")
    parser.add_argument("--page-rounds", type=int, default=11, help="in-page rounds (0: none)")
    parser.add_argument("--idle-rounds", type=int, default=3, help="rounds of 60 s idle memory (0: none)")
    parser.add_argument("--timeline-rounds", type=int, default=3, help="traced starts of each program (0: none)")
    parser.add_argument("--experiments", default="",
                        help="comma list of engine experiments of the reference to add to the start-up rounds, "
                             "each 'A' or 'A+B' (see reference.cpp)")
    parser.add_argument("--quiet-check", nargs="?", const="flag", choices=("flag", "refuse"),
                        help="sample the machine before every round: flag loaded rounds (default) or refuse to run")
    parser.add_argument("--json", type=Path, help="also write every sample to this file")
    parser.add_argument("--log-dir", type=Path, default=None,
                        help="where each program's standard error goes, one file per run (default: beside the "
                             "JSON file, NAME-logs/; without --json, bench-logs/ in the current directory)")
    parser.add_argument("--plant-failure", default="", metavar="PART[:PROGRAM],...",
                        help="make these parts fail, to see the table still printed: start-up, idle, timeline, "
                             "invoke, channel, fallback, navigate, download, long-day, context; PROGRAM quendal, "
                             "reference or chromium (default: every program of that part)")
    parser.add_argument("--deadline", type=float, default=None, metavar="SECONDS",
                        help="start no round after this many seconds of rounds; the table then holds the "
                             "rounds that finished (for a run that must end by a given time)")
    parser.add_argument("--sandbox-off", action="store_true",
                        help="also start the client with its web-content sandbox off, in the same rounds")
    parser.add_argument("--no-navigate", dest="navigate", action="store_false",
                        help="leave out the ERP page navigation and download rounds")
    parser.add_argument("--no-long-day", dest="long_day", action="store_false",
                        help="leave out the long day (1,000 page loads, 100,000 calls)")
    parser.add_argument("--long-day-programs", default="quendal,reference", metavar="LIST",
                        help="whose long day runs (with --only-pages --no-navigate: the long day alone)")
    parser.add_argument("--long-day-hold", type=float, default=1.0, metavar="SECONDS",
                        help="hold the long day's half-way stop this long, the program's main loop blocked")
    parser.add_argument("--long-day-stall", default="", metavar="EVERY:SECONDS",
                        help="block the long day's main loop for SECONDS right after the calls of every "
                             "EVERYth load are sent (a busy desktop), e.g. 100:5")
    parser.add_argument("--only-pages", action="store_true",
                        help="only the navigation, download and long-day figures")
    parser.add_argument("--reference-sandbox-off", action="store_true",
                        help="run the reference's web content outside the engine's sandbox (the engine's default)")
    parser.add_argument("--bisect", default=None, metavar="PIECES",
                        help="only the bisection of the web view's configuration: the reference plain and with "
                             "each of these pieces of the client (comma list, see reference.cpp), and the client")
    parser.add_argument("--bisect-navigate", action="store_true",
                        help="bisect the ERP page navigation figure instead of the fetch rates")
    parser.add_argument("--split", action="store_true",
                        help="with --bisect: the client's invoke against the same call made by hand in its page, "
                             "and the reference's call shaped like an ipc call in both places")
    options = parser.parse_args()
    if options.log_dir is None:
        options.log_dir = (options.json.parent / f"{options.json.stem}-logs") if options.json else Path("bench-logs")
    if 0 < options.page_rounds < 11 or 0 < options.rounds < 11:
        print("note: fewer than 11 rounds give a weak median and quartile", file=sys.stderr)

    experiments = [f"reference+{e}" for e in options.experiments.split(",") if e]
    programs = ["quendal", "reference", "chromium"] + experiments + ([UNCONFINED] if options.sandbox_off else [])
    quiet = QuietCheck(options.quiet_check)
    quiet.check("the run")
    bench = Bench(options)
    if options.bisect is not None:
        try:
            run_bisection(bench, options, quiet)
        finally:
            bench.close()
        return 0
    samples = {}
    timelines = {}
    failures = []  # {"part", "program", "round", "reason"}: a row "failed: reason" each

    def attempt(part, program, round_number, run, *args):
        """run(*args), or None with the failure noted: one part failing loses no other figure."""
        try:
            return run(*args)
        except Exception as error:  # noqa: BLE001 (a fault of the harness is a failed row too)
            reason = str(error) or type(error).__name__
            if not isinstance(error, RuntimeError):
                reason = f"{type(error).__name__}: {reason}"
            failures.append({"part": part, "program": program, "round": round_number, "reason": reason})
            print(f"{part} ({program}, round {round_number}): failed: {reason}", file=sys.stderr, flush=True)
            return None

    def gather(program, figures):
        if figures is not None:
            collect(samples, program, figures)

    started = time.monotonic()
    cut = []  # the parts left out when the deadline passed

    def late(part):
        if options.deadline is None or time.monotonic() - started < options.deadline:
            return False
        cut.append(part)
        print(f"deadline passed: {part} left out", file=sys.stderr, flush=True)
        return True

    try:
        # Warm-up, not counted: fills the caches a user keeps (GStreamer registry, fonts).
        if options.only_pages:
            options.rounds = options.idle_rounds = options.timeline_rounds = 0
            page_rounds, options.page_rounds = options.page_rounds, 0
        for program in programs if not options.only_pages else ():
            attempt("warm-up start", program, 0, bench.start_up, program)
        for round_number in range(options.timeline_rounds):
            for program in ("quendal", "reference", "chromium"):
                events = attempt("timeline", program, round_number + 1, bench.timeline, program)
                if events is not None:
                    timelines.setdefault(program, []).append(events)
        for round_number in range(options.rounds):
            if late(f"start-up rounds from {round_number + 1}"):
                break
            quiet.check(f"start-up round {round_number + 1}")
            for program in programs:
                gather(program, attempt("start-up", program, round_number + 1, bench.start_up, program))
            print(f"start-up round {round_number + 1}/{options.rounds} done", file=sys.stderr, flush=True)
        for round_number in range(options.idle_rounds):
            if late(f"idle rounds from {round_number + 1}"):
                break
            quiet.check(f"idle round {round_number + 1}")
            idle = attempt("idle memory", "all", round_number + 1, bench.idle_memory, programs) or {}
            for program, reason in idle.pop("failed", {}).items():
                failures.append({"part": "idle memory", "program": program, "round": round_number + 1,
                                 "reason": reason})
            for program, figures in idle.items():
                collect(samples, program, figures)
            print(f"idle round {round_number + 1}/{options.idle_rounds} done", file=sys.stderr, flush=True)
        for round_number in range(options.page_rounds):
            if late(f"in-page rounds from {round_number + 1}"):
                break
            quiet.check(f"in-page round {round_number + 1}")
            for program in ("quendal", "reference"):
                gather(program, attempt("invoke", program, round_number + 1, bench.in_page, program, "invoke"))
            gather("quendal", attempt("channel", "quendal", round_number + 1, bench.in_page, "quendal", "channel"))
            fallback = attempt("fallback", "quendal", round_number + 1, bench.in_page, "quendal", "fallback")
            if fallback is not None:
                collect(samples, "inline", {"eval_json_parse_1MiB_ms": fallback.pop("eval_inline_1MiB_ms")})
                collect(samples, "quendal", fallback)
            print(f"in-page round {round_number + 1}/{options.page_rounds} done", file=sys.stderr, flush=True)
        if options.only_pages:
            options.page_rounds = page_rounds
        for round_number in range(options.page_rounds if options.navigate else 0):
            if late(f"navigation rounds from {round_number + 1}"):
                break
            quiet.check(f"navigation round {round_number + 1}")
            for program in ("quendal", "reference"):
                gather(program, attempt("navigate", program, round_number + 1, bench.navigate, program))
                gather(program, attempt("download", program, round_number + 1, bench.download, program))
            print(f"navigation round {round_number + 1}/{options.page_rounds} done", file=sys.stderr, flush=True)
        if options.long_day and not late("the long day"):
            quiet.check("the long day")
            for program in [p for p in options.long_day_programs.split(",") if p]:
                gather(program, attempt("long day", program, 1, bench.long_day, program))
            print("long day done", file=sys.stderr, flush=True)
        gather("quendal", attempt("context", "quendal", 0, bench.context))
    finally:
        bench.close()

    def stripped_size(program, executable):
        with tempfile.TemporaryDirectory() as scratch:
            stripped = Path(scratch) / "executable"
            subprocess.run(["strip", "--strip-all", "-o", str(stripped), str(executable)], check=True,
                           capture_output=True, timeout=60)
            return {"stripped_executable_bytes": stripped.stat().st_size}

    gather("quendal", attempt("strip", "quendal", 0, stripped_size, "quendal", options.quendal))
    gather("reference", attempt("strip", "reference", 0, stripped_size, "reference",
                                options.bench_dir / "reference"))

    if options.json:
        options.json.write_text(json.dumps({"samples": samples, "timelines": timelines, "failures": failures,
                                            "machine": quiet.samples}, indent=1))
    print_timeline(timelines, ["quendal", "reference", "chromium"])
    print_table(samples, options.rounds, options.page_rounds, quiet, failures)
    print(f"\nEach program's standard error: {options.log_dir}/")
    if cut:
        print("\nThe deadline passed before every round had run; left out: " + "; ".join(cut) + ".")
    print_experiments(samples, experiments)
    if options.sandbox_off:
        print_sandbox_table(samples)
    return 0


if __name__ == "__main__":
    sys.exit(main())
