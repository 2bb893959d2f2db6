#!/usr/bin/env bash
# Runs the whole ctest suite of a build directory N times while other processes
# keep every core busy, and prints how many runs failed. A developer's tool for
# finding tests that rely on timing (a busy CI machine is what breaks them); not
# part of the test command.
#   bash scripts/stress-tests.sh [BUILD_DIR] [N]      (defaults: build, 10)
# Environment: STRESS_JOBS (ctest -j, default 2), STRESS_HOGS (busy processes,
# default one per core), STRESS_CTEST_ARGS (more ctest arguments, e.g. "-R host").
set -u
build=${1:-build}
runs=${2:-10}
jobs=${STRESS_JOBS:-2}
hogs=${STRESS_HOGS:-$(nproc)}
if [[ ! -f "$build/CTestTestfile.cmake" ]]; then
  echo "stress-tests: $build is not a configured build directory" >&2
  exit 2
fi

hog_pids=()
stop_hogs() {
  local pid
  for pid in "${hog_pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${hog_pids[@]}"; do wait "$pid" 2>/dev/null; done
  hog_pids=()
}
trap stop_hogs EXIT
trap 'exit 130' INT TERM
for ((i = 0; i < hogs; i++)); do
  yes >/dev/null &
  hog_pids+=($!)
done

logs=$(mktemp -d "${TMPDIR:-/tmp}/stress-tests.XXXXXX")
failed=0
start=$SECONDS
for ((run = 1; run <= runs; run++)); do
  run_start=$SECONDS
  # shellcheck disable=SC2086 # STRESS_CTEST_ARGS is a list of words
  if ctest --test-dir "$build" -j"$jobs" --output-on-failure ${STRESS_CTEST_ARGS:-} \
       >"$logs/run-$run.log" 2>&1; then
    echo "run $run/$runs: passed ($((SECONDS - run_start)) s)"
  else
    failed=$((failed + 1))
    echo "run $run/$runs: FAILED ($((SECONDS - run_start)) s), log: $logs/run-$run.log"
    grep -E '^[[:space:]]*[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess aborted|Child aborted|Exception)' \
      "$logs/run-$run.log" | sed 's/^/    /'
  fi
done
stop_hogs
echo "stress-tests: $failed failed of $runs runs, with $hogs busy processes on $(nproc) cores" \
     "($((SECONDS - start)) s in all; logs in $logs)"
[[ $failed -eq 0 ]]
