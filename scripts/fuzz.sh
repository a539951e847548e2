#!/usr/bin/env bash
# Runs libFuzzer programs built by `make fuzz`, one after the other.
# Usage: fuzz.sh BUILD_DIR SECONDS_PER_TARGET TARGET...
# Each target starts from fuzz/corpus/TARGET and keeps what it learns in
# BUILD_DIR/corpus/TARGET (the seeds in the repository stay as they are);
# an input that breaks a property is saved as BUILD_DIR/findings/TARGET-*.
# Prints executions per target and exits non-zero when anything was found.
set -uo pipefail
cd "$(dirname "$0")/.."
build=$1
seconds=$2
shift 2
mkdir -p "$build/findings"
failed=0
summary=""
for t in "$@"; do
  mkdir -p "$build/corpus/$t"
  log="$build/fuzz-$t.log"
  echo "fuzzing $t for ${seconds}s (log: $log)"
  "$build/bin/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
    -dict="fuzz/dict/$t.dict" -artifact_prefix="$build/findings/$t-" -print_final_stats=1 \
    "$build/corpus/$t" "fuzz/corpus/$t" >"$log" 2>&1
  rc=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  units=$(ls "$build/corpus/$t" | wc -l)
  result="no finding"
  if [ $rc -ne 0 ]; then
    failed=1
    result="FINDING (exit $rc): $(grep -m1 -E 'fuzz property failed|ERROR: |runtime error' "$log")"
  fi
  summary+="$t: ${runs:-?} executions, corpus $units inputs, $result"$'\n'
done
printf '%s' "$summary"
exit $failed
