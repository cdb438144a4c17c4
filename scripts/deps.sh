#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing the client need.
# Runs apt-get update once, and only when something is missing; never asks questions.
#
#   scripts/deps.sh                    everything: the client, the demo run, every test tier, fuzzing
#   scripts/deps.sh --client           only what building and running the client needs
#   scripts/deps.sh --client --demo    that, and what scripts/run.sh adds: the demo ERP and the
#                                      private headless desktop it uses when there is no display
#   --list                             prints the selected packages, one a line, and installs nothing
set -euo pipefail

CLIENT=(
  # build
  build-essential cmake pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libdbus-1-dev
  nlohmann-json3-dev libsimdjson-dev libbrotli-dev
  # translations: the template and the catalogues are built with these
  gettext
  # the web-content sandbox: the engine runs its web processes under these
  bubblewrap xdg-dbus-proxy
)
DEMO=(
  # the demo ERP and its throw-away certificate
  python3 openssl
  # headless display, private session bus, network namespace, the window's screenshot
  xvfb xauth dbus util-linux iproute2 xdotool imagemagick
)
TESTS=(
  # unit tier
  libgtest-dev googletest
  # engine tier: a real pointer through the XTEST extension; an English dictionary for spelling
  libxtst-dev hunspell-en-us
  # fuzz tier: clang with its libFuzzer and sanitizer runtimes
  clang-19 libclang-rt-19-dev
  # end-to-end tier
  webkit2gtk-driver python3-selenium python3-pytest python3-dbus python3-gi python3-xlib x11-utils
  # its headless Wayland compositor, and the accessibility bus with a reader of it
  weston at-spi2-core python3-pyatspi
  # the package and its checks
  dpkg-dev file fakeroot lintian desktop-file-utils appstream man-db rpm
)

client=0
demo=0
list=0
for argument in "$@"; do
  case "$argument" in
    --client) client=1 ;;
    --demo) demo=1 ;;
    --list) list=1 ;;
    *) echo "deps.sh: unknown argument $argument (--client, --demo, --list)" >&2; exit 2 ;;
  esac
done
if ((demo && !client)); then
  echo "deps.sh: --demo goes with --client" >&2
  exit 2
fi

PACKAGES=("${CLIENT[@]}")
if ((!client)); then
  PACKAGES+=("${DEMO[@]}" "${TESTS[@]}")
elif ((demo)); then
  PACKAGES+=("${DEMO[@]}")
fi

if ((list)); then
  printf '%s\n' "${PACKAGES[@]}"
  exit 0
fi

missing=()
for package in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null | grep -qx installed; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "deps: installing ${missing[*]}"
sudo_cmd=()
if ((EUID != 0)); then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
# Waits for the package database when another install holds its lock.
lock_wait=(-o DPkg::Lock::Timeout=900)
"${sudo_cmd[@]}" apt-get "${lock_wait[@]}" update -q
"${sudo_cmd[@]}" apt-get "${lock_wait[@]}" install -y -q --no-install-recommends "${missing[@]}"
