#!/usr/bin/env bash
# Runs a command on a private headless desktop: its own Xvfb display, its own session bus
# (configured without service directories, so nothing is started on demand), a headless
# Wayland compositor (weston, pixman renderer) and an accessibility bus, optionally inside a
# network namespace of its own where only loopback exists.
#
#   scripts/desktop-session.sh [--private-net] [--x-only] COMMAND [ARG...]
#
# --x-only leaves the compositor and the accessibility bus out (scripts/run.sh's demo needs
# neither, nor their packages).
#
# The command sees DISPLAY and DBUS_SESSION_BUS_ADDRESS of the private session and
# QUENDAL_PRIVATE_SESSION=1. It sees no WAYLAND_DISPLAY, so that programs use the X display
# unless asked otherwise: QUENDAL_WAYLAND_RUNTIME_DIR and QUENDAL_WAYLAND_DISPLAY name the
# compositor's socket (the runtime directory and the socket's name in it, as XDG_RUNTIME_DIR
# and WAYLAND_DISPLAY would), QUENDAL_WAYLAND_LOG its log, which records every request its
# clients make. The accessibility bus is registered on the session bus as a desktop's is;
# NO_AT_BRIDGE=1 keeps programs off it unless a test removes it. Every helper is ended by PID at
# exit; the exit status is the command's.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

private_net=0
x_only=0
while (($#)); do
  case "$1" in
    --private-net) private_net=1 ;;
    --x-only) x_only=1 ;;
    *) break ;;
  esac
  shift
done
if (($# == 0)); then
  echo "usage: $0 [--private-net] [--x-only] COMMAND [ARG...]" >&2
  exit 2
fi
options=()
((x_only)) && options+=(--x-only)

if ((private_net)) && [[ "${QUENDAL_PRIVATE_NET:-}" != "1" ]]; then
  # Re-enter this script inside a new network namespace; bring loopback up there first.
  # A mount namespace with its own /tmp/.X11-unix too: sandboxed web processes have no network,
  # so they reach the display through its socket file, and private displays of parallel sessions
  # (which cannot see each other's lock files' PIDs) may take the same number.
  if unshare --net --mount -- true 2>/dev/null; then
    mkdir -p -m 1777 /tmp/.X11-unix
    exec unshare --net --mount --propagation private -- env QUENDAL_PRIVATE_NET=1 bash -c \
      'ip link set lo up && mount -t tmpfs -o mode=1777 quendal-x11 /tmp/.X11-unix &&
       exec bash "$0" --private-net "$@"' "${BASH_SOURCE[0]}" "${options[@]}" "$@"
  fi
  if unshare --net -- true 2>/dev/null; then
    exec unshare --net -- env QUENDAL_PRIVATE_NET=1 bash -c \
      'ip link set lo up && exec bash "$0" --private-net "$@"' "${BASH_SOURCE[0]}" "${options[@]}" "$@"
  fi
  echo "desktop-session: unshare --net is not permitted here; running with the machine's network" >&2
fi

workdir="$(mktemp -d "${TMPDIR:-/tmp}/quendal-desktop.XXXXXX")"
xvfb_pid=""
bus_pid=""
weston_pid=""
a11y_pid=""
command_pid=""
# Ends a helper this script started, by its PID.
end_pid() {
  if [[ -n "$1" ]]; then
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
  fi
}
cleanup() {
  end_pid "$command_pid"
  end_pid "$a11y_pid"
  end_pid "$weston_pid"
  end_pid "$bus_pid"
  end_pid "$xvfb_pid"
  rm -rf "$workdir"
}
trap 'status=$?; set +e; cleanup; exit "$status"' EXIT
trap 'exit 130' INT TERM

# Reads the first line a helper writes into file, waiting at most ~20 s for it.
wait_for_line() {
  local file="$1" pid="$2" what="$3"
  for _ in $(seq 200); do
    if [[ -s "$file" ]] && grep -q . "$file"; then
      head -n1 "$file"
      return 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      break
    fi
    sleep 0.1
  done
  echo "desktop-session: $what did not start" >&2
  return 1
}

# Xvfb picks a free display itself and writes its number to the descriptor given.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$workdir/display" \
  >"$workdir/xvfb.log" 2>&1 &
xvfb_pid=$!
display_number="$(wait_for_line "$workdir/display" "$xvfb_pid" Xvfb)" || {
  cat "$workdir/xvfb.log" >&2
  exit 1
}

dbus-daemon --config-file="$root/tests/fixtures/session.conf" --nofork --nopidfile \
  --print-address=3 3>"$workdir/bus" >"$workdir/bus.log" 2>&1 &
bus_pid=$!
bus_address="$(wait_for_line "$workdir/bus" "$bus_pid" "the session bus")" || {
  cat "$workdir/bus.log" >&2
  exit 1
}

# The compositor's socket lives in a runtime directory of its own (0700, as a desktop's is). A
# headless output, no input devices: it shows windows, it cannot type.
start_wayland() {
  local runtime="$workdir/wayland-runtime" socket=wayland-quendal
  mkdir -m 0700 "$runtime"
  XDG_RUNTIME_DIR="$runtime" weston --backend=headless-backend.so --use-pixman --width=1920 \
    --height=1080 --socket="$socket" --no-config --idle-time=0 --log="$workdir/weston.log" \
    --logger-scopes=log,proto >"$workdir/weston.out" 2>&1 &
  weston_pid=$!
  for _ in $(seq 200); do
    [[ -S "$runtime/$socket" ]] && break
    kill -0 "$weston_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [[ ! -S "$runtime/$socket" ]]; then
    echo "desktop-session: weston did not start" >&2
    cat "$workdir/weston.out" "$workdir/weston.log" >&2 || true
    return 1
  fi
  export QUENDAL_WAYLAND_RUNTIME_DIR="$runtime"
  export QUENDAL_WAYLAND_DISPLAY="$socket"
  export QUENDAL_WAYLAND_LOG="$workdir/weston.log"
}

# The accessibility bus, as a desktop session starts it: the launcher owns org.a11y.Bus on the
# session bus and runs the bus itself, where the registry starts on first use. Its socket goes
# into a runtime directory of this session: without one it would be ~/.cache/at-spi/bus_N, named
# after the display number that parallel sessions share.
start_accessibility_bus() {
  mkdir -m 0700 "$workdir/a11y-runtime"
  XDG_RUNTIME_DIR="$workdir/a11y-runtime" DBUS_SESSION_BUS_ADDRESS="$bus_address" DISPLAY=":$display_number" \
    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$workdir/a11y.log" 2>&1 &
  a11y_pid=$!
  for _ in $(seq 200); do
    if DBUS_SESSION_BUS_ADDRESS="$bus_address" dbus-send --session --print-reply --dest=org.a11y.Bus \
      /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1; then
      return 0
    fi
    kill -0 "$a11y_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "desktop-session: the accessibility bus did not start" >&2
  cat "$workdir/a11y.log" >&2
  return 1
}

if ((!x_only)); then
  start_wayland || exit 1
  start_accessibility_bus || exit 1
fi

unset WAYLAND_DISPLAY
export DISPLAY=":$display_number"
export DBUS_SESSION_BUS_ADDRESS="$bus_address"
export QUENDAL_PRIVATE_SESSION=1
# Programs stay off the accessibility bus unless a test asks for it.
export NO_AT_BRIDGE=1
# In the background so that a TERM to this script also ends the command, by its PID.
"$@" &
command_pid=$!
set +e
wait "$command_pid"
status=$?
command_pid=""
set -e
exit "$status"
