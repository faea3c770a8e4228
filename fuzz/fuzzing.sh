# Shared by scripts/fuzz and scripts/fuzz-smoke (sourced, not run): builds the libFuzzer targets
# and runs them side by side, then prints the executions of each.

fuzz_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
fuzz_build_dir=$fuzz_root/build/fuzz
fuzz_findings_dir=$fuzz_build_dir/findings
fuzz_jobs=${PELLUCOR_FUZZ_JOBS:-$(nproc)}

# Configures build/fuzz with clang and AddressSanitizer plus UndefinedBehaviorSanitizer, with
# assertions kept, and builds the fuzz programs and their made seeds.
fuzz_build() {
  "$fuzz_root/scripts/setup"
  CC=clang CXX=clang++ cmake -S "$fuzz_root" -B "$fuzz_build_dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
    -DPELLUCOR_SANITIZE=address,undefined -DPELLUCOR_BUILD_FUZZ=ON \
    -DPELLUCOR_BUILD_EXAMPLES=OFF -DPELLUCOR_BUILD_BENCH=OFF >/dev/null
  cmake --build "$fuzz_build_dir" --target pellucor_fuzz -j "$fuzz_jobs"
}

# Every fuzz program: one per fuzz/*.cpp.
fuzz_targets() {
  local source
  for source in "$fuzz_root"/fuzz/*.cpp; do
    basename "$source" .cpp
  done
}

# Copies the shipped and the made seeds of a target into a corpus folder, keeping what is there.
fuzz_seed() { # target corpus-dir
  mkdir -p "$2"
  local from
  for from in "$fuzz_root/fuzz/corpus/$1" "$fuzz_build_dir/fuzz/seeds/$1"; do
    if [[ -d $from ]]; then
      find "$from" -maxdepth 1 -type f -exec cp -n -t "$2" {} +
    fi
  done
}

# Runs one target for a number of seconds on a corpus folder, its output into a log file. The
# library's standard-output lines are dropped; findings are kept in build/fuzz/findings.
fuzz_run() { # target seconds corpus-dir log
  local options=(-max_total_time="$2" -timeout=10 -rss_limit_mb=3072 -close_fd_mask=1 -print_final_stats=1
                 -artifact_prefix="$fuzz_findings_dir/$1-")
  local dictionary=$fuzz_root/fuzz/dict/$1.dict
  [[ -f $dictionary ]] && options+=(-dict="$dictionary")
  mkdir -p "$fuzz_findings_dir"
  "$fuzz_build_dir/fuzz/$1" "${options[@]}" "$3" >"$4" 2>&1
}

# The executions libFuzzer counted in a log.
fuzz_executions() { # log
  local count
  count=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$1" | grep -o '[0-9]*$' | tail -n 1)
  [[ -n $count ]] || count=$(grep -o '^#[0-9]*' "$1" | tr -d '#' | tail -n 1)
  echo "${count:-0}"
}

# Runs every target given, at most fuzz_jobs at a time, each on <corpus-root>/<target>, then
# prints one line per target. Returns non-zero when any target found something.
fuzz_run_all() { # seconds corpus-root log-dir target...
  local seconds=$1 corpus_root=$2 logs=$3
  shift 3
  mkdir -p "$logs"
  local target
  declare -A pids=()
  for target in "$@"; do
    while (( $(jobs -rp | wc -l) >= fuzz_jobs )); do
      wait -n || true
    done
    fuzz_run "$target" "$seconds" "$corpus_root/$target" "$logs/$target.log" &
    pids[$target]=$!
  done

  local failed=0 status
  printf '%-24s %14s %10s  %s\n' target executions exec/s result
  for target in "$@"; do
    status=0
    wait "${pids[$target]}" || status=$?
    local log=$logs/$target.log executions
    executions=$(fuzz_executions "$log")
    if (( status == 0 )); then
      printf '%-24s %14s %10s  %s\n' "$target" "$executions" $((executions / seconds)) ok
    else
      failed=1
      mkdir -p "$fuzz_findings_dir"
      cp "$log" "$fuzz_findings_dir/$target.log"
      printf '%-24s %14s %10s  %s\n' "$target" "$executions" - "FINDING (exit $status)"
      grep -E 'ERROR|SUMMARY|fuzz finding|Test unit written' "$log" | head -n 8 | sed 's/^/    /'
      echo "    whole log: $fuzz_findings_dir/$target.log"
    fi
  done
  return $failed
}
