#!/usr/bin/env bash
# Builds a Release client (demo ERP certificate pinned, as scripts/run.sh does), the reference
# program and the bench helpers, then runs every benchmark on a private headless desktop in a
# network namespace of its own and prints one table. Not part of the tests.
#
#   bench/run.sh [--quiet-check] [--rounds N] [--sandbox-off] ...   (see bench.py --help; about 15 minutes)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="$(realpath -m "${QUENDAL_BENCH_BUILD_DIR:-build-bench}")"
python=/usr/bin/python3
port=8443
# Modest parallelism: the machine may be shared.
jobs="${QUENDAL_BENCH_JOBS:-6}"

bash scripts/deps.sh
# The browser the client is compared with; binutils for strip; strace for the start-up timeline.
if ! command -v chromium >/dev/null || ! command -v strip >/dev/null || ! command -v strace >/dev/null; then
  sudo_cmd=()
  ((EUID == 0)) || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y chromium binutils strace
fi

certificate="$("$python" tools/demo_erp.py --cert-dir "$build/demo-erp" --certificate-only)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUENDAL_BUILD_TESTS=OFF \
  -DQUENDAL_ERP_HOST="127.0.0.1:$port" -DQUENDAL_ERP_CERTIFICATE="$certificate" >/dev/null
cmake --build "$build" -j"$jobs" >/dev/null
cmake -S bench -B "$build/bench" -DCMAKE_BUILD_TYPE=Release -DQUENDAL_TREE="$build" >/dev/null
cmake --build "$build/bench" -j"$jobs" >/dev/null

exec bash scripts/desktop-session.sh --private-net "$python" bench/bench.py \
  --quendal "$build/bin/quendal" --bench-dir "$build/bench" --cert-dir "$build/demo-erp" \
  --json "$build/bench-samples.json" "$@"
