#!/usr/bin/env bash
# Checks a built .deb without a display: lintian has no errors, the desktop entry, AppStream data
# and manual page validate, both packages carry their package kind, the package holds exactly the files the install rules install, and
# the package-kind writer refuses an executable whose marker is not there exactly once.
#
#   tests/package/check.sh PACKAGE.deb BUILD_TREE
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
deb="$1"
tree="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
check() {  # check NAME COMMAND...: runs the command, reports it, remembers a failure
  local name="$1"
  shift
  if "$@"; then
    echo "package check: $name ok"
  else
    echo "package check: $name FAILED"
    failed=1
  fi
}

lintian_clean() {
  local output
  # lintian warns once that it runs as root (CI does); that is not about the package.
  output="$(lintian --info "$deb" 2>&1 | grep -v '^running with root privileges')"
  [[ -z "$output" ]] || printf '%s\n' "$output"
  ! grep -q '^E: ' <<<"$output"
}
check lintian lintian_clean

dpkg-deb -x "$deb" "$work/root"
share="$work/root/usr/share"
check desktop-file-validate desktop-file-validate "$share/applications/com.quendal.erp.desktop"
check appstreamcli appstreamcli validate --no-net "$share/metainfo/com.quendal.erp.metainfo.xml"
man_clean() {
  local warnings
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$share/man/man1/quendal.1.gz" 2>&1 >/dev/null)"
  [[ -z "$warnings" ]] || { printf '%s\n' "$warnings"; return 1; }
}
check man man_clean

same_files() {
  DESTDIR="$work/installed" cmake --install "$tree" --prefix /usr >/dev/null || return 1
  (cd "$work/installed" && find . -type f | sed 's|^\.||' | sort) >"$work/install-rules"
  dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\.||' | sort >"$work/package"
  diff -u "$work/install-rules" "$work/package"
}
check "file list" same_files

marker_refused() {  # marker_refused COPIES: a file with the marker COPIES times is left alone
  local file="$work/marker-$1" status
  : >"$file"
  for _ in $(seq "$1"); do printf 'x__BRIDGE_PACKAGE_KIND___APP\0' >>"$file"; done
  cp "$file" "$file.before"
  python3 "$root/tools/write_package_kind.py" "$file" DEB 2>"$file.err"
  status=$?
  ((status == 1)) && grep -q "is there $1 times, not once" "$file.err" && cmp -s "$file" "$file.before"
}
check "marker missing" marker_refused 0
check "marker twice" marker_refused 2
marker_written() {
  grep -c -a '__BRIDGE_PACKAGE_KIND___DEB' "$work/root/usr/bin/quendal" | grep -qx 1 &&
    ! grep -q -a '__BRIDGE_PACKAGE_KIND___APP' "$work/root/usr/bin/quendal"
}
check "marker DEB in the package" marker_written
rpm_marker_written() {
  local rpm
  rpm="$(dirname "$deb")/quendal-$(dpkg-deb -f "$deb" Version)-1.x86_64.rpm"
  [[ -f "$rpm" ]] || { echo "no $rpm"; return 1; }
  rpm2cpio "$rpm" >"$work/rpm.cpio" && grep -q -a '__BRIDGE_PACKAGE_KIND___RPM' "$work/rpm.cpio"
}
check "marker RPM in the rpm" rpm_marker_written

exit "$failed"
