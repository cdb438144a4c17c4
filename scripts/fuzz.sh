#!/usr/bin/env bash
# The fuzz tier: libFuzzer targets of tests/fuzz/ built with clang, with AddressSanitizer and
# UndefinedBehaviorSanitizer, in a tree of their own (<build>/fuzz).
#
#   scripts/fuzz.sh [SECONDS] [--jobs N] [--target NAME]...
#       fuzzes every target (or the named ones) for SECONDS each (default 180), N at a time
#       (default 1). Each starts from its seed corpus, with inputs up to its own length limit
#       (max_len_of below); what it finds stays in <build>/fuzz/work/NAME, crash inputs in
#       <build>/fuzz/artifacts/NAME. Prints one line per target: executions, coverage (edges)
#       and features, and whether it failed.
#   scripts/fuzz.sh --replay
#       runs every seed and every past crash input once through its target (seconds), whole,
#       whatever its length; fails when one of them crashes, leaks or times out.
#       scripts/test.sh runs this.
#
# Past crash inputs are replayed only: fed to the fuzzer as a corpus, a long one (the glob's
# 52 KB pattern, the 120 KB nestings) would raise its length limit to its own size and slow
# every execution a hundredfold.
#
# A new crash input worth keeping goes into tests/fuzz/crashes/NAME/ once it is fixed.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="$(realpath -m "${QUENDAL_BUILD_DIR:-build}")/fuzz"
seconds=180
jobs=1
replay=0
targets=()
while (($#)); do
  case "$1" in
    --replay) replay=1 ;;
    --jobs) jobs="$2"; shift ;;
    --target) targets+=("$2"); shift ;;
    [0-9]*) seconds="$1" ;;
    *) echo "fuzz.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

# Debian's clang with its libFuzzer runtime; the newest one installed.
compiler=""
for version in 19 18 17 16; do
  if command -v "clang++-$version" >/dev/null && [[ -e "/usr/lib/llvm-$version/lib/clang/$version/lib/linux/libclang_rt.fuzzer-x86_64.a" ]]; then
    compiler="$version"
    break
  fi
done
if [[ -z "$compiler" ]]; then
  echo "fuzz.sh: no clang with libFuzzer (scripts/deps.sh installs clang-19 and libclang-rt-19-dev)" >&2
  exit 1
fi

build_jobs="$(nproc)"
((build_jobs > 6)) && build_jobs=6
CC="clang-$compiler" CXX="clang++-$compiler" cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUENDAL_FUZZ=ON >/dev/null && cmake --build "$build" -j"$build_jobs" --target fuzz_targets || exit 1

if ((${#targets[@]} == 0)); then
  for source in tests/fuzz/*_fuzz.cpp; do
    name="$(basename "$source" _fuzz.cpp)"
    targets+=("$name")
  done
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
common=(-rss_limit_mb=2048 -timeout=10 -dict=tests/fuzz/bridge.dict)

inputs_of() {  # the seed and crash directories of target $1 that exist
  local dir
  for dir in "tests/fuzz/corpus/$1" "tests/fuzz/crashes/$1"; do
    [[ -d "$dir" ]] && printf '%s\n' "$dir"
  done
}

max_len_of() {  # the longest input worth fuzzing target $1 with: a little beyond its longest seed
  case "$1" in
    window_keys) echo 256 ;;
    decoder_answer) echo 2048 ;;
    download_name | menus | drag_session) echo 1024 ;;
    resource_table) echo 2048 ;;
    glob | url_text | app_scheme | channel_fetch | opener_scope | directories | error_page | cookie_repair | notification_choices) echo 4096 ;;
    args | dispatch) echo 8192 ;;
    *) echo 16384 ;;  # ipc_request, script_message, page_json, ipc_entry, script_entry, svg_budget
  esac
}

if ((replay)); then
  failed=0
  for name in "${targets[@]}"; do
    mapfile -t dirs < <(inputs_of "$name")
    log="$build/replay-$name.log"
    if "$build/fuzz/${name}_fuzz" "${common[@]}" -runs=0 "${dirs[@]}" >"$log" 2>&1; then
      echo "fuzz replay: $name ok ($(grep -ho 'INITED exec/s: [0-9]*\|INITED cov: [0-9]*' "$log" | head -1 | sed 's/INITED //'))"
    else
      echo "fuzz replay: $name FAILED (log: $log)"
      tail -40 "$log"
      failed=1
    fi
  done
  exit "$failed"
fi

mkdir -p "$build/work" "$build/artifacts" "$build/logs"
run_target() {  # run_target NAME: fuzzes one target for $seconds, then prints its summary line
  local name="$1" work="$build/work/$1" artifacts="$build/artifacts/$1/" log="$build/logs/$1.log"
  mkdir -p "$work" "$artifacts"
  local seeds=()
  [[ -d "tests/fuzz/corpus/$name" ]] && seeds=("tests/fuzz/corpus/$name")
  "$build/fuzz/${name}_fuzz" "${common[@]}" -max_len="$(max_len_of "$name")" -max_total_time="$seconds" \
    -print_final_stats=1 -artifact_prefix="$artifacts" "$work" "${seeds[@]}" >"$log" 2>&1
  local status=$?
  local execs cov features
  execs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | awk '{print $2}')"
  cov="$(grep -o 'cov: [0-9]*' "$log" | tail -1 | awk '{print $2}')"
  features="$(grep -o 'ft: [0-9]*' "$log" | tail -1 | awk '{print $2}')"
  local verdict=ok
  ((status != 0)) && verdict="FAILED (exit $status, log $log)"
  printf 'fuzz: %-15s %ss  executions %s  coverage %s edges  features %s  %s\n' \
    "$name" "$seconds" "${execs:-?}" "${cov:-?}" "${features:-?}" "$verdict"
  return "$status"
}
failed=0
running=0
pids=()
for name in "${targets[@]}"; do
  run_target "$name" &
  pids+=($!)
  running=$((running + 1))
  if ((running >= jobs)); then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while ((running > 0)); do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
