#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing the client need.
# Runs apt-get update once, and only when something is missing; never asks questions.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libdbus-1-dev libxtst-dev
  nlohmann-json3-dev libsimdjson-dev libbrotli-dev libgtest-dev googletest
  # fuzz tier: clang with its libFuzzer and sanitizer runtimes
  clang-19 libclang-rt-19-dev
  # headless display, private session bus, network namespace
  xvfb xauth dbus util-linux iproute2
  # end-to-end tier and the demo ERP
  webkit2gtk-driver python3 python3-selenium python3-pytest python3-dbus python3-gi
  python3-xlib openssl x11-utils xdotool imagemagick
  # the web-content sandbox: the engine runs its web processes under these
  bubblewrap xdg-dbus-proxy
  # the package and its checks
  dpkg-dev file fakeroot lintian desktop-file-utils appstream man-db rpm
)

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
