#!/usr/bin/env bash
# Runs every test tier: unit (plain and with AddressSanitizer + UndefinedBehaviorSanitizer), the
# replay of the fuzz corpora (scripts/fuzz.sh --replay), engine, package and end-to-end.
# The engine and e2e tiers run on a private headless desktop inside a
# network namespace of their own (scripts/desktop-session.sh). Prints one summary line and exits
# non-zero when anything failed.
#
# QUENDAL_BUILD_DIR selects the build tree (default: build); the sanitized unit tree is
# "<build>/sanitize", inside it, so that one directory holds everything the tests build.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="${QUENDAL_BUILD_DIR:-build}"
build="$(realpath -m "$build")"
sanitize_build="$build/sanitize"
jobs="$(nproc)"
python=/usr/bin/python3
started_at=$SECONDS

results=()
failed=0
record() {  # record NAME STATUS
  if [[ "$2" == 0 ]]; then
    results+=("$1 ok")
  elif [[ "$2" == skip ]]; then
    results+=("$1 skipped")
  else
    results+=("$1 FAILED")
    failed=1
  fi
}
section() { printf '\n=== %s ===\n' "$*"; }
summary() {
  local line
  line="$(printf '%s, ' "${results[@]}")"
  printf '\ntest.sh: %s (%ds)\n' "${line%, }" "$((SECONDS - started_at))"
}

section "dependencies"
bash scripts/deps.sh || { record deps 1; summary; exit 1; }

section "build ($build)"
# The demo ERP's throw-away certificate is pinned into the test build, as in scripts/run.sh.
certificate="$("$python" tools/demo_erp.py --cert-dir "$build/demo-erp" --certificate-only)" &&
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug \
    -DQUENDAL_ERP_HOST=127.0.0.1:8443 -DQUENDAL_ERP_CERTIFICATE="$certificate" &&
  cmake --build "$build" -j"$jobs"
build_status=$?
record build "$build_status"

section "unit tier"
# A broken executable must not hide the portable layer's results: build the unit tests alone.
if ((build_status == 0)) || cmake --build "$build" -j"$jobs" --target unit_tests; then
  ctest --test-dir "$build" -L unit --output-on-failure --no-tests=error -j"$jobs"
  record unit $?
else
  record unit 1
fi

section "unit tier, sanitized ($sanitize_build)"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cmake -S . -B "$sanitize_build" -DCMAKE_BUILD_TYPE=Debug -DQUENDAL_SANITIZE=ON -DQUENDAL_UNIT_ONLY=ON &&
  cmake --build "$sanitize_build" -j"$jobs" &&
  ctest --test-dir "$sanitize_build" -L unit --output-on-failure --no-tests=error -j"$jobs"
record unit-sanitized $?
unset ASAN_OPTIONS UBSAN_OPTIONS

section "fuzz replay ($build/fuzz)"
# Every seed and past crash input once through its libFuzzer target (clang, sanitized).
QUENDAL_BUILD_DIR="$build" scripts/fuzz.sh --replay
record fuzz-replay $?

if ((build_status == 0)) && [[ -x "$build/tests/engine_tests" ]]; then
  section "engine tier"
  scripts/desktop-session.sh --private-net \
    ctest --test-dir "$build" -L engine --output-on-failure --no-tests=error --timeout 900
  record engine $?
else
  record engine skip
fi

section "package tier ($build/package)"
# A stripped Release tree of its own for the test build's ERP host; the e2e tier starts the
# executable extracted from its .deb.
if ((build_status != 0)); then
  record package skip
elif QUENDAL_PACKAGE_BUILD_DIR="$build/package" scripts/package.sh --erp-host 127.0.0.1:8443 \
  --certificate "$certificate" >"$build/package.log" 2>&1; then
  tests/package/check.sh "$build"/package/quendal_*_amd64.deb "$build/package"
  record package $?
else
  tail -n 40 "$build/package.log"
  record package 1
fi

section "e2e tier"
if ! compgen -G "tests/e2e/test_*.py" >/dev/null; then
  record e2e skip
elif ((build_status != 0)); then
  record e2e 1
else
  QUENDAL_BUILD_DIR="$build" scripts/desktop-session.sh --private-net \
    "$python" -m pytest tests/e2e -p no:cacheprovider -rfE
  status=$?
  # pytest's 5 means "no tests collected": with test files present that is a failure too.
  record e2e "$status"
fi

summary
exit "$failed"
