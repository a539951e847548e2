#!/usr/bin/env bash
# How soon a waiter wakes: `inbox wait-reply` waiting on a thread, and the
# time from the end of the `inbox reply` that answers it to the waiter's own
# end, on a SQLite file (median of the runs).
# Usage: scripts/bench-wake.sh <bin-dir> [runs]
set -euo pipefail
bin=$(cd "${1:-build/bin}" && pwd)
runs=${2:-15}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
command -v sqlite3 >/dev/null || { echo "needs the sqlite3 shell (apt-get install sqlite3)"; exit 1; }
db="$work/coord.db"
i() { "$bin/inbox" --db "$db" "$@"; }

thread=$(i --json send --from lead --to w --subject wake --body start |
  sed -n 's/.*"thread_id": "\(thr_[0-9a-f]*\)".*/\1/p' | head -1)
times=()
for ((r = 0; r < runs; r++)); do
  cursor=$(sqlite3 "$db" "SELECT MAX(event_id) FROM events")
  ( i wait-reply --thread "$thread" --after-event "$cursor" --timeout-seconds 10 >/dev/null
    date +%s%N >"$work/woke" ) &
  waiter=$!
  sleep 0.3
  i reply --thread "$thread" --from lead --to w --summary "answer $r" --body "answer $r" >/dev/null
  replied=$(date +%s%N)
  wait "$waiter"
  woke=$(cat "$work/woke")
  d=$(((woke - replied) / 1000))
  ((d < 0)) && d=0
  times+=("$d")
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk -v n="$runs" 'NR == int((n + 1) / 2) { printf "%.2f", $1 / 1000 }')
echo "wait-reply wakes $median ms (median of $runs) after the reply command ends, on SQLite"
