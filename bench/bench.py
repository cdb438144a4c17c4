#!/usr/bin/env python3
"""Runs every benchmark side by side and prints one table of ratios.

Run through bench/run.sh, which builds what is needed and starts this on a private headless
desktop in a network namespace of its own (only loopback exists there).

Every figure is measured for the client and for the reference (a bare WebKitGTK view doing
the same work), and start-up and memory also for Debian's chromium --app, in interleaved
rounds (A B C A B C ...), so that a noisy machine slows all of them alike. The table gives the
median of the rounds and their spread (lowest to highest).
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

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tools"))
import demo_erp  # noqa: E402  (the loopback test ERP, run in this process to timestamp beacons)

PORT = 8443
LOGIN_URL = f"https://127.0.0.1:{PORT}/login"
PAGE_SIZE = os.sysconf("SC_PAGE_SIZE")


# --- the demo ERP, with the arrival time of every beacon -------------------------------------

class TimedLog(demo_erp.RequestLog):
    """The demo ERP's request log, noting when each login-page beacon arrives."""

    def __init__(self):
        super().__init__()
        self.beacon = threading.Event()
        self.beacon_time = None

    def add(self, entry):
        super().add(entry)
        if entry["path"] == "/beacon" and not self.beacon.is_set():
            self.beacon_time = time.monotonic()
            self.beacon.set()

    def reset(self):
        self.clear()
        self.beacon_time = None
        self.beacon.clear()


def start_erp(cert_dir):
    certificate = demo_erp.ensure_certificate(cert_dir).resolve()
    server = demo_erp.serve("127.0.0.1", PORT, certificate)
    log = TimedLog()
    server.RequestHandlerClass.log = log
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


def tree_memory(root_pid):
    """(unique physical bytes, summed PSS bytes, process count) of the whole tree.

    Unique: every present page of every process, by its frame number from /proc/PID/pagemap,
    counted once however many processes map it. Needs root to see frame numbers."""
    frames = set()
    pss = 0
    pids = descendants(root_pid)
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


# --- the programs ------------------------------------------------------------------------------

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
        self.server, self.log, self.certificate = start_erp(options.cert_dir)
        self.spki = spki_hash(self.certificate)
        self.runs = 0

    def environment(self, data_home):
        env = dict(os.environ)
        env.update(HOME=str(self.home), XDG_CACHE_HOME=str(self.home / ".cache"),
                   XDG_CONFIG_HOME=str(self.home / ".config"), XDG_DATA_HOME=str(data_home))
        env.pop("BRIDGE_AUTOMATION", None)
        return env

    def fresh_dir(self):
        self.runs += 1
        path = self.work / f"run-{self.runs}"
        path.mkdir()
        return path

    def start_command(self, program, data_home):
        probe = self.bench_dir / "libshown_probe.so"
        if program == "quendal":
            return [str(self.quendal)], {"LD_PRELOAD": str(probe)}
        if program == UNCONFINED:
            return [str(self.quendal)], {"LD_PRELOAD": str(probe), SANDBOX_OFF: "1"}
        if program == "reference":
            return [str(self.bench_dir / "reference"), LOGIN_URL, str(self.certificate),
                    "127.0.0.1"], {"LD_PRELOAD": str(probe)}
        command = ["chromium", f"--app={LOGIN_URL}", f"--user-data-dir={data_home / 'chromium'}",
                   "--window-size=1280,800", "--no-first-run", "--no-default-browser-check",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   "--disable-quic", "--disable-gpu", "--password-store=basic",
                   f"--ignore-certificate-errors-spki-list={self.spki}"]
        if os.geteuid() == 0:
            command.append("--no-sandbox")  # chromium refuses to start as root otherwise
        return command, {}

    def start_up(self, program):
        """One cold start to the login page's beacon, then the memory one second later."""
        data_home = self.fresh_dir()
        command, extra = self.start_command(program, data_home)
        env = self.environment(data_home)
        env.update(extra)
        probe_file = data_home / "probe"
        env["BENCH_PROBE_FILE"] = str(probe_file)
        self.log.reset()
        started = time.monotonic()
        process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            if not self.log.beacon.wait(timeout=60):
                raise RuntimeError(f"{program}: the login page did not load within 60 s")
            loaded = self.log.beacon_time - started
            time.sleep(1.0)
            unique, pss, count = tree_memory(process.pid)
        finally:
            end_tree(process)
        figures = {"startup_ms": loaded * 1e3, "memory_unique_MiB": unique / 2**20,
                   "memory_pss_MiB": pss / 2**20, "processes": count}
        if probe_file.exists():
            marks = dict(line.split() for line in probe_file.read_text().splitlines())
            if "loaded" in marks:
                figures["libraries_loaded_ms"] = int(marks["loaded"]) / 1e6 - started * 1e3
            if "shown" in marks:
                figures["window_shown_ms"] = int(marks["shown"]) / 1e6 - started * 1e3
        shutil.rmtree(data_home, ignore_errors=True)
        return figures

    def in_page(self, program, suite):
        """One run of an in-page suite; returns its figures."""
        data_home = self.fresh_dir()
        script = data_home / "bench.js"
        target = "quendal" if program == "quendal" else "reference"
        call = {"invoke": f"invokeSuite('{target}')", "channel": "channelSuite()",
                "fallback": "fallbackSuite()"}[suite]
        script.write_text((ROOT / "bench" / "page" / "bench.js").read_text()
                          + f"\nreturn JSON.stringify(await {call});\n")
        if program == "quendal":
            command = [str(self.bench_dir / "bench_engine")]
            if suite == "fallback":
                command.append("--refuse-ipc")
            command.append(str(script))
        else:
            command = [str(self.bench_dir / "reference"), "--bench", str(script)]
        process = subprocess.Popen(command, env=self.environment(data_home), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            output, _ = process.communicate(timeout=240)
        except subprocess.TimeoutExpired:
            end_tree(process)
            raise RuntimeError(f"{program} {suite}: no answer within 240 s")
        shutil.rmtree(data_home, ignore_errors=True)
        lines = [line for line in output.splitlines() if line.startswith("{")]
        if process.returncode != 0 or not lines:
            raise RuntimeError(f"{program} {suite}: failed ({process.returncode}): {output[-500:]}")
        return json.loads(lines[-1])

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


# (figure, unit, digits, higher is better, target vs reference, target vs chromium)
ROWS = [
    ("startup_ms", "ms", 0, False, 1.05, 1.0),
    ("window_shown_ms", "ms", 0, False, None, None),
    ("libraries_loaded_ms", "ms", 0, False, None, None),
    ("memory_unique_MiB", "MiB", 1, False, 1.05, 0.95),
    ("memory_pss_MiB", "MiB", 1, False, 1.05, 0.95),
    ("processes", "", 0, False, None, None),
    ("invoke_sequential_per_s", "calls/s", 0, True, 0.9, None),
    ("invoke_concurrent_1000_per_s", "calls/s", 0, True, 0.9, None),
    ("echo_raw_64MiB_MBps", "MB/s", 1, True, 0.8, None),
    ("echo_json_4MiB_MBps", "MB/s", 1, True, 0.8, None),
    ("fallback_json_1MiB_MBps", "MB/s", 1, True, None, None),
    ("eval_json_parse_1MiB_ms", "ms", 2, False, None, None),
    ("channel_small_per_s", "msgs/s", 0, True, None, None),
    ("channel_parked_1MiB_per_s", "msgs/s", 1, True, None, None),
    ("asset_main_js_per_s", "req/s", 0, True, None, None),
    ("asset_index_html_per_s", "req/s", 0, True, None, None),
    ("context_build_us", "µs", 0, False, None, None),
    ("stripped_executable_bytes", "bytes", 0, False, None, None),
]

NOTES = {
    "eval_json_parse_1MiB_ms": "reference column: the same object inline as a script literal",
    "channel_small_per_s": "target ≥ 20000 in order; no reference",
    "stripped_executable_bytes": "target ≤ 1.5 MB (1,500,000 bytes)",
    "asset_main_js_per_s": "reference: its constant answer",
    "asset_index_html_per_s": "reference: its constant answer",
}


def verdict(name, higher_better, q_ratio, target):
    if target is None or q_ratio is None:
        return ""
    met = q_ratio >= target if higher_better else q_ratio <= target
    return ("met" if met else "MISSED") + f" ({'≥' if higher_better else '≤'} {target})"


def print_table(samples, rounds):
    print(f"\nmedian [lowest–highest] of {rounds} interleaved start-up rounds, {rounds // 2 + 1} in-page rounds\n")
    print("| figure | unit | Quendal | reference | ratio | target | chromium | ratio | target |")
    print("|---|---|---|---|---|---|---|---|---|")
    for name, unit, digits, higher, target_ref, target_chromium in ROWS:
        values = samples.get(name, {})
        ours = values.get("quendal", [])
        if not ours:
            continue
        reference = values.get("reference", [])
        chromium = values.get("chromium", [])
        r_ref, r_chr = ratio(ours, reference), ratio(ours, chromium)
        target_text = verdict(name, higher, r_ref, target_ref)
        if name == "channel_small_per_s":
            target_text = ("met" if statistics.median(ours) >= 20000 else "MISSED") + " (≥ 20000/s)"
        if name == "stripped_executable_bytes":
            target_text = ("met" if ours[0] <= 1_500_000 else "MISSED") + " (≤ 1.5 MB)"
        if name == "eval_json_parse_1MiB_ms":
            reference = values.get("inline", [])
            r_ref = ratio(ours, reference)
        print(f"| {name} | {unit} | {cell(ours, digits)} | {cell(reference, digits)} | "
              f"{f'{r_ref:.2f}' if r_ref else '—'} | {target_text} | {cell(chromium, digits)} | "
              f"{f'{r_chr:.2f}' if r_chr else '—'} | {verdict(name, higher, r_chr, target_chromium)} |")
    print()
    for name, note in NOTES.items():
        print(f"- {name}: {note}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quendal", type=Path, required=True, help="the Release client executable")
    parser.add_argument("--bench-dir", type=Path, required=True, help="where reference and bench_engine are built")
    parser.add_argument("--cert-dir", type=Path, required=True, help="the demo ERP certificate the client pins")
    parser.add_argument("--rounds", type=int, default=7, help="start-up rounds (in-page suites: rounds // 2 + 1)")
    parser.add_argument("--json", type=Path, help="also write every sample to this file")
    parser.add_argument("--sandbox-off", action="store_true",
                        help="also start the client with its web-content sandbox off, in the same rounds")
    options = parser.parse_args()

    bench = Bench(options)
    samples = {}
    starters = ("quendal", "reference", "chromium") + ((UNCONFINED,) if options.sandbox_off else ())
    try:
        # Warm-up, not counted: fills the caches a user keeps (GStreamer registry, fonts).
        for program in starters:
            bench.start_up(program)
        for round_number in range(options.rounds):
            for program in starters:
                collect(samples, program, bench.start_up(program))
            print(f"start-up round {round_number + 1}/{options.rounds} done", file=sys.stderr, flush=True)
        page_rounds = options.rounds // 2 + 1
        for round_number in range(page_rounds):
            for program in ("quendal", "reference"):
                collect(samples, program, bench.in_page(program, "invoke"))
            collect(samples, "quendal", bench.in_page("quendal", "channel"))
            fallback = bench.in_page("quendal", "fallback")
            collect(samples, "inline", {"eval_json_parse_1MiB_ms": fallback.pop("eval_inline_1MiB_ms")})
            collect(samples, "quendal", fallback)
            print(f"in-page round {round_number + 1}/{page_rounds} done", file=sys.stderr, flush=True)
    finally:
        bench.close()

    context = subprocess.run([str(options.bench_dir / "bench_engine"), "--context", "200"],
                             check=True, capture_output=True, text=True).stdout
    collect(samples, "quendal", json.loads(context))
    with tempfile.TemporaryDirectory() as scratch:
        stripped = Path(scratch) / "quendal"
        subprocess.run(["strip", "--strip-all", "-o", str(stripped), str(options.quendal)], check=True)
        collect(samples, "quendal", {"stripped_executable_bytes": stripped.stat().st_size})
        subprocess.run(["strip", "--strip-all", "-o", str(stripped), str(options.bench_dir / "reference")], check=True)
        collect(samples, "reference", {"stripped_executable_bytes": stripped.stat().st_size})

    if options.json:
        options.json.write_text(json.dumps(samples, indent=1))
    print_table(samples, options.rounds)
    if options.sandbox_off:
        print_sandbox_table(samples)
    return 0


if __name__ == "__main__":
    sys.exit(main())
