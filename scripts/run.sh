#!/usr/bin/env bash
# Builds the client against the local demo ERP and runs it.
#
# With a display (DISPLAY or WAYLAND_DISPLAY set) the window opens there and the script ends
# when it is closed. Without one, the client runs on a private headless desktop: once the login
# page has loaded, a screenshot of the client's window is saved, its path printed, and the
# client ended.
#
# The demo run keeps its web data (cookies, storage, caches) in "<build>/run-data", never in the
# user's real data directory. QUENDAL_BUILD_DIR selects the build tree (default: build).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="$(realpath -m "${QUENDAL_BUILD_DIR:-build}")"
python=/usr/bin/python3
port=8443

if [[ "${1:-}" != "--headless-inner" ]]; then
  bash scripts/deps.sh --client --demo  # the client and its demo run, not the test toolchain
  certificate="$("$python" tools/demo_erp.py --cert-dir "$build/demo-erp" --certificate-only)"
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug \
    -DQUENDAL_ERP_HOST="127.0.0.1:$port" -DQUENDAL_ERP_CERTIFICATE="$certificate"
  cmake --build "$build" -j"$(nproc)" --target quendal
  if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "run: no display; running headless"
    exec bash scripts/desktop-session.sh --private-net --x-only bash "$0" --headless-inner
  fi
fi

# The client keeps its web data in $XDG_DATA_HOME/com.quendal.erp: the demo's own, in the build tree.
export XDG_DATA_HOME="$build/run-data"
mkdir -p "$XDG_DATA_HOME"

erp_pid=""
client_pid=""
# Ends a process this script started, by its PID.
end_pid() {
  if [[ -n "$1" ]]; then
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
  fi
}
stop() {
  end_pid "$client_pid"
  end_pid "$erp_pid"
}
trap 'status=$?; set +e; stop; exit "$status"' EXIT
trap 'exit 130' INT TERM

erp_out="$(mktemp "${TMPDIR:-/tmp}/quendal-erp.XXXXXX")"
"$python" tools/demo_erp.py --port "$port" --cert-dir "$build/demo-erp" >"$erp_out" &
erp_pid=$!
for _ in $(seq 100); do
  grep -q '^listening' "$erp_out" && break
  kill -0 "$erp_pid" 2>/dev/null || { echo "run: the demo ERP did not start" >&2; exit 1; }
  sleep 0.1
done
cat "$erp_out"
rm -f "$erp_out"

if [[ "${1:-}" != "--headless-inner" ]]; then
  "$build/bin/quendal" &
  client_pid=$!
  wait "$client_pid" || true
  client_pid=""
  exit 0
fi

"$build/bin/quendal" &
client_pid=$!
# The login page sends a beacon once loaded; the demo ERP's request log shows it.
"$python" - "https://127.0.0.1:$port" "$build/demo-erp/demo-erp.pem" "$client_pid" <<'PY'
import json, os, ssl, sys, time, urllib.request
base, certificate, pid = sys.argv[1], sys.argv[2], int(sys.argv[3])
context = ssl.create_default_context(cafile=certificate)
deadline = time.monotonic() + 60
while time.monotonic() < deadline:
    if not os.path.exists(f"/proc/{pid}"):
        sys.exit("run: the client ended before the login page loaded")
    with urllib.request.urlopen(base + "/_log", context=context, timeout=10) as response:
        if any(e["path"] == "/beacon" for e in json.load(response)):
            sys.exit(0)
    time.sleep(0.2)
sys.exit("run: the login page did not load within 60 s")
PY
sleep 1  # let the first frame reach the screen
window_id="$(xdotool search --all --onlyvisible --pid "$client_pid" --name '^Quendal ERP$' | head -n1 || true)"
if [[ -z "$window_id" ]]; then
  echo "run: the client's window is not on the screen" >&2
  exit 1
fi
mkdir -p "$build/screenshots"
screenshot="$build/screenshots/login-$(date +%Y%m%d-%H%M%S).png"
import -window "$window_id" "$screenshot"
echo "run: the demo ERP's login page in the client's window: $screenshot"
end_pid "$client_pid"
client_pid=""
