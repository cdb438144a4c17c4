#!/usr/bin/env bash
# Builds a stripped Release client for one ERP host and packages it:
#
#   scripts/package.sh --erp-host HOST[:PORT] [--certificate server.pem]
#
# Produces quendal_<version>_amd64.deb (and quendal-<version>-1.x86_64.rpm) in the package
# build tree (QUENDAL_PACKAGE_BUILD_DIR, default build-package) and prints their paths, one a
# line. Each package's executable carries its package kind (DEB, RPM) in its marker; the
# certificate, when given, is trusted for the ERP host only.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
usage="usage: scripts/package.sh --erp-host HOST[:PORT] [--certificate server.pem]"
fail() {
  printf 'package: %s\n%s\n' "$1" "$usage" >&2
  exit 2
}

host=""
certificate=""
while (($#)); do
  case "$1" in
    --erp-host | --certificate)
      if (($# < 2)) || [[ -z "$2" || "$2" == --* ]]; then
        fail "$1 needs a value"
      fi
      if [[ "$1" == --erp-host ]]; then host="$2"; else certificate="$2"; fi
      shift 2
      ;;
    -h | --help)
      echo "$usage"
      exit 0
      ;;
    *) fail "unknown argument: $1" ;;
  esac
done
[[ -n "$host" ]] || fail "--erp-host is required"
# The host goes into https://HOST/login: a name or address with an optional port, nothing else.
host_pattern='^[][A-Za-z0-9.:-]+$'
[[ "$host" =~ $host_pattern ]] || fail "--erp-host must be a host name or address with an optional :PORT, not '$host'"
if [[ -n "$certificate" ]]; then
  [[ -f "$certificate" && -r "$certificate" ]] || fail "cannot read the certificate file '$certificate'"
  openssl x509 -noout -in "$certificate" 2>/dev/null ||
    fail "'$certificate' is not a PEM certificate"
  certificate="$(realpath "$certificate")"
fi

cd "$root"
bash scripts/deps.sh
build="$(realpath -m "${QUENDAL_PACKAGE_BUILD_DIR:-build-package}")"
# Debian's hardening flags (fortified functions, stack protector, read-only relocations bound
# at start) on top of the Release optimisation; without Debian's -g and -O2.
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
compile_flags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
compile_flags="$(sed -E 's/(^| )-(g|O2)( |$)/ /g' <<<"$compile_flags")"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUENDAL_BUILD_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$compile_flags" -DCMAKE_C_FLAGS="$compile_flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DQUENDAL_ERP_HOST="$host" -DQUENDAL_ERP_CERTIFICATE="$certificate" >/dev/null
cmake --build "$build" -j"$(nproc)"
rm -f "$build"/quendal_*.deb "$build"/quendal-*.rpm
(cd "$build" && cpack -G "DEB;RPM" >/dev/null)

packages=("$build"/quendal_*_amd64.deb "$build"/quendal-*.x86_64.rpm)
for package in "${packages[@]}"; do
  [[ -f "$package" ]] || { echo "package: cpack made no $package" >&2; exit 1; }
  echo "$package"
done
