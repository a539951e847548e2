#!/usr/bin/env bash
# Workers' throughput with and without leaders waiting on the same run:
# 8 worker processes claim and finish their dispatched threads, once alone and
# once beside 4 `dirigo wait` processes whose event never comes (so they keep
# polling and reconciling). Prints both wall times, the commands per second
# and with/alone. Usage: scripts/bench-waiters.sh <bin-dir> [threads-per-worker]
set -euo pipefail
source "$(dirname "$0")/bench-lib.sh"
bin=$(cd "${1:-build/bin}" && pwd)
per=${2:-20}
workers=8
make_work_dir
at_exit stop_jobs

setup() {  # a run with workers x per dispatched analysis tasks
  local db=$1
  "$bin/dirigo" --db "$db" run init --run r --goal bench >/dev/null
  for ((w = 0; w < workers; w++)); do
    for ((i = 0; i < per; i++)); do
      "$bin/dirigo" --db "$db" task add --run r --task "w$w-$i" --title "task $i" --default-to "w$w" >/dev/null
      "$bin/dirigo" --db "$db" dispatch --run r --task "w$w-$i" --execution-mode analysis >/dev/null
    done
  done
}

work_all() {  # every worker claims and finishes its threads; prints the wall time in ms
  local db=$1 s e
  now_us s
  for ((w = 0; w < workers; w++)); do
    (
      for t in $("$bin/inbox" --db "$db" fetch --agent "w$w" --limit 1000 | cut -f1); do
        "$bin/inbox" --db "$db" claim --agent "w$w" --thread "$t" >/dev/null
        "$bin/inbox" --db "$db" done --agent "w$w" --thread "$t" --summary ok >/dev/null
      done
    ) &
  done
  wait
  now_us e
  echo $(((e - s) / 1000))
}

setup "$work/alone.db"
alone=$(work_all "$work/alone.db")
setup "$work/waiters.db"
pids=()
for ((k = 0; k < 4; k++)); do
  "$bin/dirigo" --db "$work/waiters.db" wait --run r --for run_cancelled --timeout-seconds 600 >/dev/null 2>&1 &
  pids+=($!)
done
sleep 1
with=$(work_all "$work/waiters.db")
kill "${pids[@]}" 2>/dev/null || true
n=$((workers * per * 2))
printf '%d worker commands: alone %d ms (%.1f/s), beside 4 waiters %d ms (%.1f/s): %.2fx the time\n' \
  "$n" "$alone" "$(echo "$n * 1000 / $alone" | bc -l)" "$with" "$(echo "$n * 1000 / $with" | bc -l)" \
  "$(ratio "$with" "$alone")"
"$bin/dirigo" --db "$work/waiters.db" status --run r | head -1
