#!/usr/bin/env bash
# Waiters' polls against the size of the history: one poll of `inbox watch`
# and `inbox wait-reply` on a database of about 1M events (200k threads, 36k
# artifacts) against the same on one of about 100 events, and `inbox fetch`
# while writers keep the database busy against the same fetch alone. Beside
# each command, the sqlite3 shell doing the same transaction on the same file
# (process start, open, the same statements). The databases are built here
# with recursive CTEs, through the sqlite3 shell or else python3's sqlite3.
# Each table line: the median in ms on the small and the large database (or
# alone and busy) and large/small (busy/alone), then the shell's two medians.
# Usage: scripts/bench-polls.sh <bin-dir> [runs-per-case]
set -euo pipefail
source "$(dirname "$0")/bench-lib.sh"
bin=$(cd "${1:-build/bin}" && pwd)
reps=${2:-15}
make_work_dir
at_exit stop_jobs
need_sql
shell=$have_sqlite3

# The history: per thread i (of $threads) a task message, a claim event
# message, a progress message and a result message, each with its event, and
# one scheduler event without thread or message (5 events per thread). Every
# thread is terminal and assigned to one of 20 agents; 2 in 11 results carry
# an artifact. Then the same tail at every size: 10 scheduler events, one
# event on each of 10 in-progress threads of agents w10..w19, and a blocked
# thread of w07 with a question, then an answer carrying 2 artifacts. The
# polls below start at the end of the history, so they walk the tail's 20
# events that match nothing and wake on the question (or the answer).
gen_sql() {
  local threads=$1
  cat <<SQL
PRAGMA synchronous = OFF;
PRAGMA cache_size = -262144;
DROP INDEX idx_threads_status_assigned;
DROP INDEX idx_messages_thread_created;
DROP INDEX idx_events_run_event;
DROP INDEX idx_events_thread_event;
DROP INDEX idx_artifacts_message;
BEGIN;
CREATE TEMP TABLE n AS WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < $threads - 1)
  SELECT i, printf('thr_%032x', i) AS tid, printf('w%02d', i % 20) AS agent,
         CASE i % 20 WHEN 3 THEN 'failed' WHEN 7 THEN 'cancelled' ELSE 'done' END AS status FROM c;
CREATE TEMP TABLE k AS SELECT column1 AS k, column2 AS kind, column3 AS event_type FROM (
  VALUES (0, 'task', 'thread_created'), (1, 'event', 'thread_claimed'),
         (2, 'progress', 'thread_in_progress'), (3, 'result', 'thread_done'));
INSERT INTO threads (thread_id, run_id, task_id, subject, created_by, assigned_to, status, priority,
                     latest_message_id, created_at, updated_at)
SELECT tid, 'run_' || (i / 1000), 't' || i, 'task ' || i, 'leader', agent, status, 'normal',
       printf('msg_%028x%04x', i, 3), strftime('%Y-%m-%dT%H:%M:%SZ', 1700000000 + i * 10, 'unixepoch'),
       strftime('%Y-%m-%dT%H:%M:%SZ', 1700000000 + i * 10 + 4, 'unixepoch') FROM n ORDER BY i;
INSERT INTO messages (message_id, thread_id, from_agent, to_agent, kind, summary, body, payload_json, created_at)
SELECT printf('msg_%028x%04x', i, k), tid, CASE k WHEN 0 THEN 'leader' ELSE agent END,
       CASE k WHEN 0 THEN agent ELSE 'leader' END, kind, kind || ' ' || i, 'body of ' || kind, '{}',
       strftime('%Y-%m-%dT%H:%M:%SZ', 1700000000 + i * 10 + k, 'unixepoch') FROM n, k ORDER BY i, k;
INSERT INTO artifacts (artifact_id, message_id, path, kind, metadata_json, created_at)
SELECT printf('art_%032x', i), printf('msg_%028x%04x', i, 3), 'out/' || i || '.txt', 'file', '{}',
       strftime('%Y-%m-%dT%H:%M:%SZ', 1700000000 + i * 10 + 3, 'unixepoch') FROM n WHERE i % 11 < 2 ORDER BY i;
INSERT INTO events (event_id, run_id, task_id, thread_id, source, event_type, message_id, summary, payload_json,
                    created_at)
SELECT i * 5 + k + 1, 'run_' || (i / 1000), 't' || i, tid, 'inbox', event_type, printf('msg_%028x%04x', i, k),
       kind || ' ' || i, '{}', strftime('%Y-%m-%dT%H:%M:%SZ', 1700000000 + i * 10 + k, 'unixepoch') FROM n, k
UNION ALL
SELECT i * 5 + 5, 'run_' || (i / 1000), 't' || i, '', 'dirigo', 'task_done', '', 'done', '{}',
       strftime('%Y-%m-%dT%H:%M:%SZ', 1700000000 + i * 10 + 4, 'unixepoch') FROM n
ORDER BY 1;
-- The tail.
CREATE TEMP TABLE tail AS WITH RECURSIVE c(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM c WHERE j < 9)
  SELECT j, printf('thr_%032x', $threads + j) AS tid, printf('msg_%028x%04x', $threads + j, 0) AS mid,
         printf('w%02d', 10 + j) AS agent FROM c;
INSERT INTO events (run_id, task_id, thread_id, source, event_type, message_id, summary, payload_json, created_at)
SELECT 'run_tail', 'x' || j, '', 'dirigo', 'task_ready', '', 'ready', '{}', '2030-01-01T00:00:00Z' FROM tail ORDER BY j;
INSERT INTO threads (thread_id, run_id, task_id, subject, created_by, assigned_to, status, priority,
                     latest_message_id, created_at, updated_at)
SELECT tid, 'run_tail', 'y' || j, 'busy', 'leader', agent, 'in_progress', 'normal', mid, '2030-01-01T00:00:01Z',
       '2030-01-01T00:00:01Z' FROM tail
UNION ALL
SELECT 'thr_blocked', 'run_tail', 'z', 'blocked', 'leader', 'w07', 'blocked', 'normal', 'msg_answer',
       '2030-01-01T00:00:02Z', '2030-01-01T00:00:03Z';
INSERT INTO messages (message_id, thread_id, from_agent, to_agent, kind, summary, body, payload_json, created_at)
SELECT mid, tid, agent, 'leader', 'progress', 'step', '', '{}', '2030-01-01T00:00:01Z' FROM tail
UNION ALL
SELECT 'msg_question', 'thr_blocked', 'w07', 'leader', 'question', 'which way?', '', '{}', '2030-01-01T00:00:02Z'
UNION ALL
SELECT 'msg_answer', 'thr_blocked', 'leader', 'w07', 'answer', 'this way', 'see the notes', '{}',
       '2030-01-01T00:00:03Z';
INSERT INTO artifacts (artifact_id, message_id, path, kind, metadata_json, created_at)
VALUES ('art_answer_1', 'msg_answer', 'notes.md', 'file', '{}', '2030-01-01T00:00:03Z'),
       ('art_answer_2', 'msg_answer', 'plan.md', 'file', '{}', '2030-01-01T00:00:03Z');
INSERT INTO events (run_id, task_id, thread_id, source, event_type, message_id, summary, payload_json, created_at)
SELECT 'run_tail', 'y' || j, tid, 'inbox', 'thread_in_progress', mid, 'step', '{}', '2030-01-01T00:00:01Z'
FROM tail ORDER BY j;
INSERT INTO events (run_id, task_id, thread_id, source, event_type, message_id, summary, payload_json, created_at)
VALUES ('run_tail', 'z', 'thr_blocked', 'inbox', 'thread_blocked', 'msg_question', 'which way?', '{}',
        '2030-01-01T00:00:02Z'),
       ('run_tail', 'z', 'thr_blocked', 'inbox', 'thread_replied', 'msg_answer', 'this way', '{}',
        '2030-01-01T00:00:03Z');
COMMIT;
SQL
}

build() {  # <db> <threads>; the schema comes from the program, its indexes after the load
  local db=$1 threads=$2
  "$bin/inbox" --db "$db" init >/dev/null
  gen_sql "$threads" | run_sql "$db" >/dev/null
  "$bin/inbox" --db "$db" init >/dev/null
  [[ $shell == 1 ]] && sqlite3 "$db" "PRAGMA wal_checkpoint(TRUNCATE);" >/dev/null
  return 0
}

# alternate <n> <command...>: runs the command with "small" and then "large"
# appended, n times over after one warm-up each, so both sizes see the same
# load of the machine; sets small_ms and large_ms to the medians.
alternate() {
  local n=$1 a=() b=() r size
  shift
  quietly "$@" small
  quietly "$@" large
  for ((r = 0; r < n; r++)); do
    for size in small large; do
      time_once quietly "$@" "$size"
      if [[ $size == small ]]; then a+=("$elapsed_us"); else b+=("$elapsed_us"); fi
    done
  done
  small_ms=$(printf '%s\n' "${a[@]}" | median_us)
  large_ms=$(printf '%s\n' "${b[@]}" | median_us)
}

declare -A cursor sql
for spec in "small:16" "large:200490"; do
  IFS=: read -r size threads <<<"$spec"
  db="$work/$size.db"
  time_once build "$db" "$threads"
  cursor[$size]=$((threads * 5))  # the last event of the history; the tail follows
  if [[ $shell == 1 ]]; then
    rows=$(sqlite3 "$db" "SELECT (SELECT COUNT(*) FROM events) || ' events, ' || (SELECT COUNT(*) FROM threads) ||
      ' threads, ' || (SELECT COUNT(*) FROM messages) || ' messages, ' || (SELECT COUNT(*) FROM artifacts) ||
      ' artifacts'")
  else
    rows="$((threads * 5 + 22)) events"
  fi
  printf '%-6s %s (built in %.1f s)\n' "$size" "$rows" "$(echo "$elapsed_us / 1000000" | bc -l)"
done

# The commands, as functions of the size.
inbox() { local size=$1; shift; "$bin/inbox" --db "$work/$size.db" "$@"; }
watch_all() { inbox "$1" watch --status '' --after-event "${cursor[$1]}" --timeout-seconds 1; }
watch_agent() { inbox "$1" watch --agent w07 --after-event "${cursor[$1]}" --timeout-seconds 1; }
watch_default() { inbox "$1" watch --after-event "${cursor[$1]}" --timeout-seconds 1; }
watch_blocked() { inbox "$1" watch --agent w07 --status blocked --after-event "${cursor[$1]}" --timeout-seconds 1; }
wait_reply() { inbox "$1" wait-reply --thread thr_blocked --after-event "${cursor[$1]}" --timeout-seconds 1; }
watch_idle() { inbox "$1" watch --timeout-seconds 1; }
cases=(watch_all watch_agent watch_default watch_blocked wait_reply watch_idle)
declare -A label=(
  [watch_all]="watch --status '' (no filter)"
  [watch_agent]="watch --agent w07 (default statuses)"
  [watch_default]="watch (default statuses)"
  [watch_blocked]="watch --agent w07 --status blocked"
  [wait_reply]="wait-reply --thread (default kinds)"
  [watch_idle]="watch, nothing new, 1 s timeout"
)

# The same statements through the sqlite3 shell: the connection settings, the
# schema check, then the command's queries with its values.
open_sql="PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA busy_timeout = 5000;
SELECT type, name FROM sqlite_master;"
watch_sql() {  # <cursor> <agent or ""> <statuses as SQL list or "">
  local where="e.event_id > $1"
  [[ -n $2 ]] && where+=" AND t.assigned_to = '$2'"
  [[ -n $3 ]] && where+=" AND t.status IN ($3)"
  echo "$open_sql
SELECT t.thread_id, t.run_id, t.task_id, t.subject, t.created_by, t.assigned_to, t.status, t.priority,
  t.latest_message_id, t.created_at, t.updated_at, e.event_id, e.run_id, e.task_id, e.thread_id, e.source,
  e.event_type, e.message_id, e.summary, e.payload_json, e.created_at, m.message_id, m.thread_id, m.from_agent,
  m.to_agent, m.kind, m.summary, m.body, m.payload_json, m.created_at
FROM events e CROSS JOIN threads t ON t.thread_id = e.thread_id CROSS JOIN messages m ON m.message_id = e.message_id
WHERE $where ORDER BY e.event_id ASC LIMIT 1;
SELECT artifact_id, message_id, path, kind, metadata_json, created_at FROM artifacts
WHERE message_id IN ('msg_question') ORDER BY created_at ASC;"
}
reply_sql() {  # <cursor>
  echo "$open_sql
SELECT e.event_id, m.message_id, m.thread_id, m.from_agent, m.to_agent, m.kind, m.summary, m.body, m.payload_json,
  m.created_at FROM events e JOIN messages m ON m.message_id = e.message_id
WHERE e.thread_id = 'thr_blocked' AND e.event_id > $1 AND m.kind IN ('answer', 'control', 'result')
ORDER BY e.event_id ASC LIMIT 1;
SELECT artifact_id, message_id, path, kind, metadata_json, created_at FROM artifacts
WHERE message_id IN ('msg_answer') ORDER BY created_at ASC;"
}
fetch_sql="$open_sql
SELECT t.thread_id, t.run_id, t.task_id, t.subject, t.created_by, t.assigned_to, t.status, t.priority,
  t.latest_message_id, t.created_at, t.updated_at FROM threads t
WHERE t.assigned_to = 'w07' AND t.status IN ('blocked') ORDER BY t.updated_at DESC LIMIT 20;"
statuses="'pending', 'blocked', 'done', 'failed'"
for size in small large; do
  sql[watch_all.$size]=$(watch_sql "${cursor[$size]}" "" "")
  sql[watch_agent.$size]=$(watch_sql "${cursor[$size]}" w07 "$statuses")
  sql[watch_default.$size]=$(watch_sql "${cursor[$size]}" "" "$statuses")
  sql[watch_blocked.$size]=$(watch_sql "${cursor[$size]}" w07 "'blocked'")
  sql[wait_reply.$size]=$(reply_sql "${cursor[$size]}")
done
shell_same() { sqlite3 -bail "$work/$2.db" "${sql[$1.$2]}"; }

echo
head_side=""
[[ $shell == 1 ]] && head_side="sqlite3 shell, same statements: small / large ms"
printf '%-38s %9s %9s %7s   %s\n' "one poll (process start to exit)" "small ms" "large ms" "ratio" "$head_side"
for c in "${cases[@]}"; do
  n=$reps
  [[ $c == watch_idle ]] && n=3
  alternate "$n" "$c"
  side=""
  if [[ $shell == 1 && -n ${sql[$c.small]:-} ]]; then
    inbox_small=$small_ms inbox_large=$large_ms
    alternate "$n" shell_same "$c"
    side="$small_ms / $large_ms"
    small_ms=$inbox_small large_ms=$inbox_large
  fi
  side_by_side -r '%-38s %9s %9s %6sx   %s\n' "${label[$c]}" "$small_ms" "$large_ms" "$side"
done

# Not a target: a cursor far behind the log walks every event after it until
# the first match, on every poll. Here the only blocked thread is in the tail.
echo
far=$((${cursor[large]} - 100000))
printf '%-58s %s ms\n' "watch --agent w07 --status blocked, 100k events to walk" \
  "$(median_ms quietly inbox large watch --agent w07 --status blocked --after-event "$far" --timeout-seconds 1)"
printf '%-58s %s ms\n' "watch --agent w07 --status blocked --after-event 0 (1M)" \
  "$(median_ms quietly inbox large watch --agent w07 --status blocked --after-event 0 --timeout-seconds 1)"

# A read beside writers, against the same read alone (on the small
# database): fetch while two processes keep sending threads, and while one
# writer holds the write lock 50 ms at a time (as a dispatch does while git
# makes a worktree; needs the sqlite3 shell).
fetch() { inbox small fetch --agent w07 --status blocked; }
shell_fetch() { sqlite3 -bail "$work/small.db" "$fetch_sql"; }
writers=()
senders() {
  for w in 1 2; do
    (while :; do inbox small send --from leader --to "writer$w" --subject load >/dev/null 2>&1; done) &
    writers+=("$!")
  done
}
holder() {
  (while :; do
    sqlite3 "$work/small.db" "BEGIN IMMEDIATE;" "INSERT INTO runs (run_id, goal, created_at, updated_at)
      VALUES (lower(hex(randomblob(8))), 'hold', 'x', 'x');" ".shell sleep 0.05" "COMMIT;" >/dev/null 2>&1
    sleep 0.005
  done) &
  writers+=("$!")
}
stop_writers() {
  for p in "${writers[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  writers=()
}
echo
[[ $shell == 1 ]] && head_side="sqlite3 shell, same read: alone / busy ms"
printf '%-38s %9s %9s %7s   %s\n' "fetch --agent w07 --status blocked" "alone ms" "busy ms" "ratio" "$head_side"
alone=$(median_ms quietly fetch)
[[ $shell == 1 ]] && alone_sq=$(median_ms quietly shell_fetch)
races=(senders)
[[ $shell == 1 ]] && races+=(holder)
declare -A race_label=([senders]="beside two inbox send loops" [holder]="beside a 50 ms write lock holder")
for race in "${races[@]}"; do
  "$race"
  sleep 0.5
  busy=$(median_ms quietly fetch)
  side=""
  [[ $shell == 1 ]] && side="$alone_sq / $(median_ms quietly shell_fetch)"
  stop_writers
  side_by_side -r '%-38s %9s %9s %6sx   %s\n' "  ${race_label[$race]}" "$alone" "$busy" "$side"
done
