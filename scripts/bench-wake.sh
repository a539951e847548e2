#!/usr/bin/env bash
# How soon a waiter wakes: `inbox wait-reply` waiting on a thread, and the
# time from the end of the `inbox reply` that answers it to the waiter's own
# end (median of the runs), on a SQLite file and on a local PostgreSQL
# server (a throwaway cluster; skipped without the server programs).
# Usage: scripts/bench-wake.sh <bin-dir> [runs]
set -euo pipefail
source "$(dirname "$0")/bench-lib.sh"
bin=$(cd "${1:-build/bin}" && pwd)
runs=${2:-15}
make_work_dir
at_exit stop_jobs

# The median wake-up in ms on the database $1.
wake_ms() {
  local db=$1 thread times=() asked waiter replied woke d
  i() { "$bin/inbox" --db "$db" "$@"; }
  thread=$(i --json send --from lead --to w --subject wake --body start |
    sed -n 's/.*"thread_id": "\(thr_[0-9a-f]*\)".*/\1/p' | head -1)
  for ((r = 0; r < runs; r++)); do
    asked=$(i --json reply --thread "$thread" --from w --to lead --summary "asks $r" |
      sed -n 's/.*"message_id": "\(msg_[0-9a-f]*\)".*/\1/p' | head -1)
    # The waiter's first line of output marks its wake-up (its exit, which
    # may end with a checkpoint of the log, is not counted).
    ( i wait-reply --thread "$thread" --after-message "$asked" --timeout-seconds 10 |
      { read -r _; now_us woke; echo "$woke" >"$work/woke"; cat >/dev/null; } ) &
    waiter=$!
    sleep 0.3
    i reply --thread "$thread" --from lead --to w --summary "answer $r" --body "answer $r" >/dev/null
    now_us replied
    wait "$waiter"
    woke=$(cat "$work/woke")
    d=$((woke - replied))
    ((d < 0)) && d=0
    times+=("$d")
  done
  printf '%s\n' "${times[@]}" | median_us
}

echo "wait-reply wakes $(wake_ms "$work/coord.db") ms (median of $runs) after the reply command ends, on SQLite"
if [ -x "${pg_bin:-}/pg_ctl" ]; then
  chmod 755 "$work"
  mkdir -p "$work/pg"
  pg_start "$work/pg"
  pg_psql postgres -c "CREATE DATABASE wake"
  echo "wait-reply wakes $(wake_ms "$(pg_uri wake)") ms (median of $runs) after the reply command ends, on PostgreSQL"
else
  echo "PostgreSQL skipped: no server programs"
fi
