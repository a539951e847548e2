#!/usr/bin/env bash
# The write-ahead log over a long run: N write commands (`inbox send`), each
# the only connection to the file, then the largest and the final size of
# coord.db-wal and the sync calls (fdatasync + fsync, counted by strace) of
# 100 more sends. The last connection to close leaves a log under
# 128 KiB in place and folds a longer one back into the file, so the log
# stays bounded and most commands skip the checkpoint's syncs; never folding
# it back on close (DbOpenOptions::checkpoint_on_close off) lets it grow
# without bound, as the next process rebuilds the log's index from the whole
# log and never restarts it. Usage:
#   scripts/bench-wal.sh <bin-dir> [N] [<baseline-bin-dir>]
set -euo pipefail
source "$(dirname "$0")/bench-lib.sh"
n=${2:-3000}
need strace "strace (apt-get install strace)"
make_work_dir

size() { stat -c %s "$1" 2>/dev/null || echo 0; }

syncs() {  # the command; prints its fdatasync and fsync calls, all processes
  strace -f -c -e trace=fdatasync,fsync -o "$work/strace.out" "$@" >/dev/null
  awk '$NF == "fdatasync" || $NF == "fsync" { calls += $4 } END { print calls + 0 }' "$work/strace.out"
}

report() {  # bin-dir
  local bin; bin=$(cd "$1" && pwd)
  local db="$work/$(basename "$(dirname "$bin")")-$RANDOM.db"
  "$bin/inbox" --db "$db" init >/dev/null
  local largest=0 s
  for ((i = 1; i <= n; i++)); do
    "$bin/inbox" --db "$db" send --from leader --to "w$((i % 7))" --subject "thread $i" --body "body $i" >/dev/null
    if ((i % 50 == 0)); then
      s=$(size "$db-wal")
      ((s > largest)) && largest=$s
    fi
  done
  printf '%-44s %12s bytes\n' "coord.db-wal, largest over $n sends" "$largest"
  printf '%-44s %12s bytes\n' "coord.db-wal, after the last send" "$(size "$db-wal")"
  printf '%-44s %12s\n' "sync calls of 100 more inbox sends" \
    "$(syncs bash -c 'for i in $(seq 100); do "$0" --db "$1" send --from l --to w --subject s --body b; done' \
      "$bin/inbox" "$db")"
  printf '%-44s %12s\n' "rows readable by the sqlite3 shell" \
    "$(command -v sqlite3 >/dev/null && sqlite3 "$db" 'SELECT COUNT(*) FROM threads' || echo '(no shell)')"
}

echo "== $1"
report "$1"
if [[ $# -gt 2 ]]; then
  echo "== $3 (baseline)"
  report "$3"
fi
