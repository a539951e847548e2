#!/usr/bin/env bash
# Scheduler cost against size: `reconcile` and `status` on runs built to size
# with the sqlite3 shell, and how a long history (events, messages, artifacts,
# earlier attempts) weighs against the number of tasks. Also: other
# processes' commands while a code dispatch makes a worktree of a large
# repository. Per size: the medians in ms, then the ratios against the small
# run; last, the dispatch's time and the slowest pair of other commands.
# Usage: scripts/bench-scheduler.sh <bin-dir> [runs-per-case]
set -euo pipefail
source "$(dirname "$0")/bench-lib.sh"
bin=$(cd "${1:-build/bin}" && pwd)
reps=${2:-7}
make_work_dir
need sqlite3 "the sqlite3 shell (apt-get install sqlite3)"

# build <db> <tasks> <attempts per task> <messages per thread> <extra events>
build() {
  local db=$1 tasks=$2 attempts=$3 msgs=$4 events=$5
  "$bin/dirigo" --db "$db" run init --run r --goal bench >/dev/null
  sqlite3 "$db" <<SQL
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $tasks)
INSERT INTO tasks (run_id, task_id, title, summary, status, default_to, priority, acceptance_json,
                   latest_attempt_no, created_at, updated_at)
SELECT 'r', 't' || i, 'task ' || i, '', 'running', 'w', 'normal', '[]', $attempts,
       '2026-01-01T00:00:00.' || printf('%06d', i) || 'Z', '2026-01-01T00:00:00Z' FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $tasks),
               a(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM a WHERE k < $attempts)
INSERT INTO threads (thread_id, run_id, task_id, subject, created_by, assigned_to, status, priority,
                     latest_message_id, created_at, updated_at)
SELECT 'thr_' || i || '_' || k, 'r', 't' || i, 'task ' || i, 'dirigo', 'w',
       CASE WHEN k = $attempts THEN 'claimed' ELSE 'failed' END, 'normal', NULL,
       '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z' FROM n, a;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $tasks),
               a(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM a WHERE k < $attempts)
INSERT INTO task_attempts (run_id, task_id, attempt_no, assigned_to, thread_id, status, created_at, updated_at)
SELECT 'r', 't' || i, k, 'w', 'thr_' || i || '_' || k, CASE WHEN k = $attempts THEN 'running' ELSE 'failed' END,
       '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z' FROM n, a;
WITH RECURSIVE m(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM m WHERE j < $msgs)
INSERT INTO messages (message_id, thread_id, from_agent, to_agent, kind, summary, body, payload_json, created_at)
SELECT 'msg_' || t.thread_id || '_' || j, t.thread_id, 'w', 'dirigo', 'progress', 'step ' || j, '', '{}',
       '2026-01-01T00:00:' || printf('%02d', j % 60) || '.' || printf('%06d', j) || 'Z' FROM threads t, m;
INSERT INTO artifacts (artifact_id, message_id, path, kind, metadata_json, created_at)
SELECT 'art_' || message_id, message_id, 'out.txt', 'file', '{}', created_at FROM messages WHERE rowid % 3 = 0;
WITH RECURSIVE e(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM e WHERE j < $events)
INSERT INTO events (run_id, task_id, thread_id, source, event_type, message_id, summary, payload_json, created_at)
SELECT 'r', 't' || (j % $tasks + 1), '', 'inbox', 'thread_message_sent', '', 'x', '{}', '2026-01-01T00:00:00Z' FROM e;
COMMIT;
SQL
}

declare -A T
for spec in "small:100:1:2:0" "history:100:5:200:1000000" "large:10000:1:2:0"; do
  IFS=: read -r name tasks attempts msgs events <<<"$spec"
  db="$work/$name.db"
  build "$db" "$tasks" "$attempts" "$msgs" "$events"
  rows=$(sqlite3 "$db" "SELECT (SELECT COUNT(*) FROM events) || ' events, ' || (SELECT COUNT(*) FROM messages) || ' messages, ' || (SELECT COUNT(*) FROM artifacts) || ' artifacts, ' || (SELECT COUNT(*) FROM task_attempts) || ' attempts'")
  T[$name.reconcile]=$(median_ms "$bin/dirigo" --db "$db" reconcile --run r)
  T[$name.status]=$(median_ms "$bin/dirigo" --db "$db" status --run r)
  T[$name.json]=$(median_ms "$bin/dirigo" --db "$db" --json status --run r)
  printf '%-8s %6d tasks (%s): reconcile %s ms, status %s ms, status --json %s ms\n' "$name" "$tasks" "$rows" \
    "${T[$name.reconcile]}" "${T[$name.status]}" "${T[$name.json]}"
done
echo "history/small: reconcile $(ratio "${T[history.reconcile]}" "${T[small.reconcile]}")x, status $(ratio "${T[history.status]}" "${T[small.status]}")x"
echo "large/small (100x the tasks): reconcile $(ratio "${T[large.reconcile]}" "${T[small.reconcile]}")x, status $(ratio "${T[large.status]}" "${T[small.status]}")x"

# A code dispatch of a 10,000-file repository beside other processes' commands.
repo="$work/big"
git init -q -b main "$repo"
for d in $(seq 1 100); do
  mkdir -p "$repo/d$d"
  for f in $(seq 1 100); do echo "file $d $f" >"$repo/d$d/f$f.txt"; done
done
git -C "$repo" add . && git -C "$repo" -c user.email=b@example.com -c user.name=b commit -qm files
db="$work/lock.db"
"$bin/dirigo" --db "$db" run init --run r --goal lock >/dev/null
"$bin/dirigo" --db "$db" task add --run r --task big --title big --default-to w >/dev/null
probe_pair() {  # two other processes' commands; counts their failures in fails
  "$bin/inbox" --db "$db" send --from l --to w --subject probe >/dev/null || fails=$((fails + 1))
  "$bin/dirigo" --db "$db" task add --run r --task "p$calls" --title probe >/dev/null || fails=$((fails + 1))
}
now_us s
"$bin/dirigo" --db "$db" dispatch --run r --task big --execution-mode code --repo-path "$repo" >/dev/null &
pid=$!
worst=0 fails=0 calls=0
while kill -0 "$pid" 2>/dev/null; do
  time_once probe_pair
  calls=$((calls + 2))
  ((elapsed_us > worst)) && worst=$elapsed_us
done
wait "$pid"
now_us e
printf 'code dispatch of 10,000 files: %d ms; meanwhile %d commands of other processes, %d failed, slowest pair %d ms\n' \
  $(((e - s) / 1000)) "$calls" "$fails" $((worst / 1000))
