# Shared by scripts/stress and scripts/stress-fork: busy loops on every core, and a loop of ctest
# runs that counts how many passed. Sourced, not run.

loaders=()
stop_load() { [[ ${#loaders[@]} -eq 0 ]] || kill "${loaders[@]}" 2>/dev/null || true; }

# start_load BUSY: that many busy loops until the script ends.
start_load() {
  trap stop_load EXIT
  for _ in $(seq "$1"); do
    (while :; do :; done) &
    loaders+=($!)
  done
}

# run_loop BUILD RUNS BUSY CTEST-SELECTION...: runs ctest with the selection RUNS times, logs each
# run under BUILD/stress-logs, prints the count and fails unless every run passed.
run_loop() {
  local build=$1 runs=$2 busy=$3
  shift 3
  local logs=$build/stress-logs
  rm -rf "$logs" && mkdir -p "$logs"
  local passed=0
  for run in $(seq "$runs"); do
    if ctest --test-dir "$build" -j 8 --timeout 300 "$@" --output-on-failure >"$logs/run-$run.log" 2>&1; then
      passed=$((passed + 1))
      echo "run $run: passed"
    else
      echo "run $run: FAILED ($(grep -c 'Failed\|Timeout\|SEGFAULT\|Exception' "$logs/run-$run.log" || true) lines; $logs/run-$run.log)"
      grep -E '^\s+[0-9]+ - ' "$logs/run-$run.log" || true
    fi
  done
  echo "stress: $passed of $runs runs passed under $busy busy loops"
  [[ $passed -eq $runs ]]
}
