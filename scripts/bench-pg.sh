#!/usr/bin/env bash
# The programs on PostgreSQL, beside PostgreSQL's own psql (the binary under
# /usr/lib/postgresql/*/bin: Debian's /usr/bin/psql is a wrapper script that
# costs tens of ms by itself) doing the same work on the same throwaway
# cluster:
# (a) per command: the program against psql running the same statements
#     (connect, the same session settings and catalogue check, one
#     transaction, close); runs alternate so drift hits both; medians and
#     program/psql (aim: at most 1.1x);
# (b) eight workers racing for 800 threads, each thread contested by two of
#     them: claim, and finish what was won; zero double claims, zero
#     failures, time against eight psql loops doing the same claim and finish
#     transactions (aim: at most 1.2x);
# (c) how long after the commit of a reply `inbox wait-reply` ends: on
#     PostgreSQL (woken by the commit; aim: 50 ms) and on SQLite (its 200 ms
#     poll), medians.
# Usage: scripts/bench-pg.sh <bin-dir> [runs-per-case] [threads]
set -euo pipefail
source "$(dirname "$0")/bench-lib.sh"
bin=$(cd "${1:-build/bin}" && pwd)
reps=${2:-31}
threads=${3:-800}
workers=8
make_work_dir
pg_start "$work"
at_exit stop_jobs

# What every command runs when it connects, and the write lock.
open_sql="SET client_min_messages = warning; SET TIME ZONE 'UTC';
SET lock_timeout = 5000;
SELECT CASE c.relkind WHEN 'r' THEN 'table' WHEN 'i' THEN 'index' ELSE 'view' END, c.relname FROM pg_class c
  JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'i', 'v')
  AND c.relname <> 'db_write_lock' AND c.relname <> 'db_write_lock_pkey' UNION ALL SELECT 'trigger', t.tgname
  FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid JOIN pg_namespace n ON n.oid = c.relnamespace
  WHERE n.nspname = current_schema() AND NOT t.tgisinternal;"
begin_sql="BEGIN;
SELECT id FROM db_write_lock WHERE id = 1 FOR UPDATE;"
commit_sql="NOTIFY agentcoord_changes; COMMIT;"

# ---- (a) per-command latency
pg_psql postgres -c "CREATE DATABASE coord"
db=$(pg_uri coord)
"$bin/dirigo" --db "$db" run init --run r --goal bench >/dev/null
for i in $(seq 1 100); do "$bin/inbox" --db "$db" send --from l --to w --subject "thread $i" >/dev/null; done
for i in $(seq 1 $((2 * reps))); do
  "$bin/inbox" --db "$db" send --from l --to w --subject claim --thread "claim$i" >/dev/null
done

psql_sql() {  # <case> <call number>
  local t; t=$(iso_now)
  case $1 in
    send) cat <<SQL
$open_sql
$begin_sql
INSERT INTO threads (thread_id, run_id, task_id, subject, created_by, assigned_to, status, priority,
  latest_message_id, created_at, updated_at)
  VALUES ('sthr$2', 'srun$2', 'stask$2', 'thread $2', 'l', 'w', 'pending', 'normal', 'smsg$2', '$t', '$t');
INSERT INTO messages (message_id, thread_id, from_agent, to_agent, kind, summary, body, payload_json, created_at)
  VALUES ('smsg$2', 'sthr$2', 'l', 'w', 'task', 'thread $2', '', '{}', '$t');
INSERT INTO events (run_id, task_id, thread_id, source, event_type, message_id, summary, payload_json, created_at)
  VALUES ('srun$2', 'stask$2', 'sthr$2', 'inbox', 'thread_created', 'smsg$2', 'thread $2', '{}', '$t');
$commit_sql
SQL
    ;;
    claim) claim_sql "claim$((reps + $2))" w "c$2" "$t" ;;
    fetch) cat <<SQL
$open_sql
SELECT t.thread_id, t.run_id, t.task_id, t.subject, t.created_by, t.assigned_to, t.status, t.priority,
  t.latest_message_id, t.created_at, t.updated_at FROM threads t WHERE t.assigned_to = 'w' AND t.status IN ('pending')
  ORDER BY t.updated_at DESC LIMIT 20;
SQL
    ;;
  esac
}

# The claim transaction of thread $1 by agent $2 (ids suffixed $3, time $4);
# psql prints "won" when the thread was pending, as the program succeeds.
claim_sql() {
  cat <<SQL
$open_sql
$begin_sql
SELECT thread_id, run_id, task_id, subject, created_by, assigned_to, status, priority, latest_message_id,
  created_at, updated_at FROM threads WHERE thread_id = '$1';
SELECT count(*) = 0 AS free FROM leases WHERE thread_id = '$1' AND released_at IS NULL AND expires_at > '$4' \gset
\if :free
INSERT INTO leases (thread_id, agent_id, lease_token, claimed_at, expires_at, released_at)
  VALUES ('$1', '$2', 'lease$3', '$4', '$4', NULL) ON CONFLICT(thread_id) DO UPDATE SET agent_id = excluded.agent_id,
  lease_token = excluded.lease_token, claimed_at = excluded.claimed_at, expires_at = excluded.expires_at,
  released_at = NULL WHERE leases.released_at IS NOT NULL OR leases.expires_at <= excluded.claimed_at;
UPDATE threads SET status = 'claimed', assigned_to = '$2', latest_message_id = 'cmsg$3', updated_at = '$4'
  WHERE thread_id = '$1' AND status = 'pending';
INSERT INTO messages (message_id, thread_id, from_agent, to_agent, kind, summary, body, payload_json, created_at)
  VALUES ('cmsg$3', '$1', '$2', '$2', 'event', 'thread claimed', '', '{}', '$4');
INSERT INTO events (run_id, task_id, thread_id, source, event_type, message_id, summary, payload_json, created_at)
  VALUES ('r', 't', '$1', 'inbox', 'thread_claimed', 'cmsg$3', 'thread claimed', '{}', '$4');
$commit_sql
\echo won
\else
ROLLBACK;
\endif
SQL
}

# The finish transaction of thread $1 by agent $2 (ids suffixed $3, time $4).
done_sql() {
  cat <<SQL
$open_sql
$begin_sql
SELECT thread_id, run_id, task_id, subject, created_by, assigned_to, status, priority, latest_message_id,
  created_at, updated_at FROM threads WHERE thread_id = '$1';
SELECT agent_id, lease_token, expires_at, released_at FROM leases WHERE thread_id = '$1';
UPDATE threads SET status = 'done', assigned_to = '$2', latest_message_id = 'dmsg$3', updated_at = '$4'
  WHERE thread_id = '$1';
UPDATE leases SET released_at = '$4' WHERE thread_id = '$1' AND released_at IS NULL;
INSERT INTO messages (message_id, thread_id, from_agent, to_agent, kind, summary, body, payload_json, created_at)
  VALUES ('dmsg$3', '$1', '$2', '$2', 'result', 'ok', '', '{}', '$4');
INSERT INTO events (run_id, task_id, thread_id, source, event_type, message_id, summary, payload_json, created_at)
  VALUES ('r', 't', '$1', 'inbox', 'thread_done', 'dmsg$3', 'ok', '{}', '$4');
$commit_sql
SQL
}

program_args() {  # <case> <call number>
  case $1 in
    send) echo "send --from l --to w --subject thread$2" ;;
    claim) echo "claim --agent w --thread claim$2" ;;
    fetch) echo "fetch --agent w" ;;
  esac
}

echo "per-command latency on PostgreSQL, median of $reps (ms): program, psql, program/psql"
for c in send claim fetch; do
  : >"$work/prog" && : >"$work/psql"
  for ((i = 1; i <= reps; i++)); do
    psql_sql "$c" "$i" >"$work/tx.sql"
    read -ra args <<<"$(program_args "$c" "$i")"
    time_once "$bin/inbox" --db "$db" "${args[@]}"
    echo "$elapsed_us" >>"$work/prog"
    time_once pg_psql coord -f "$work/tx.sql"
    echo "$elapsed_us" >>"$work/psql"
  done
  p=$(median_us <"$work/prog"); q=$(median_us <"$work/psql")
  side_by_side '  %-6s %8s %8s %6.2fx\n' "$c" "$p" "$q"
done

# ---- (b) eight racing workers
# Worker w walks its own block of threads upward and the next worker's block
# downward, one of each in turn: every thread is contested by two workers.
order() {  # <worker>
  local per=$((threads / workers)) w=$1 n=$((($1 + 1) % workers)) k
  for ((k = 0; k < per; k++)); do
    echo "r$((w * per + k))"
    echo "r$((n * per + per - 1 - k))"
  done
}
race_db() {  # <name>: a database with the threads sent to the pool
  pg_psql postgres -c "CREATE DATABASE $1" >/dev/null
  "$bin/dirigo" --db "$(pg_uri "$1")" run init --run r --goal bench >/dev/null
  for ((k = 0; k < threads; k++)); do
    "$bin/inbox" --db "$(pg_uri "$1")" send --from l --to pool --subject "job $k" --thread "r$k" >/dev/null
  done
}
race_programs() {
  local u; u=$(pg_uri race_prog)
  for ((w = 0; w < workers; w++)); do
    (
      fails=0
      for t in $(order "$w"); do
        set +e
        "$bin/inbox" --db "$u" claim --agent "w$w" --thread "$t" >/dev/null 2>&1
        rc=$?
        set -e
        if [ "$rc" = 0 ]; then
          "$bin/inbox" --db "$u" done --agent "w$w" --thread "$t" --summary ok >/dev/null || fails=$((fails + 1))
        elif [ "$rc" != 20 ] && [ "$rc" != 30 ]; then
          fails=$((fails + 1))
        fi
      done
      echo "$fails" >"$work/fails.$w"
    ) &
  done
  wait
}
race_psql() {
  for ((w = 0; w < workers; w++)); do
    (
      n=0
      for t in $(order "$w"); do
        n=$((n + 1))
        tm=$(iso_now)
        if [ "$(claim_sql "$t" "w$w" "w$w-$n" "$tm" | pg_psql race_psql -f -)" = won ]; then
          done_sql "$t" "w$w" "w$w-$n" "$(iso_now)" | pg_psql race_psql -f - >/dev/null
        fi
      done
    ) &
  done
  wait
}
race_db race_prog
race_db race_psql
time_once race_programs
prog_ms=$((elapsed_us / 1000))
time_once race_psql
psql_ms=$((elapsed_us / 1000))
fails=$(cat "$work"/fails.* | paste -sd+ | bc)
doubles=$(pg_psql race_prog -At -c "SELECT count(*) FROM (SELECT thread_id FROM events WHERE event_type =
  'thread_claimed' GROUP BY thread_id HAVING count(*) > 1) d")
finished=$(pg_psql race_prog -At -c "SELECT count(*) FROM threads WHERE status = 'done' AND thread_id LIKE 'r%'")
printf '%d workers racing for %d threads: %d finished, %d double claims, %d failures; ' "$workers" "$threads" \
  "$finished" "$doubles" "$fails"
printf 'programs %d ms, psql %d ms: %.2fx\n' "$prog_ms" "$psql_ms" "$(ratio "$prog_ms" "$psql_ms")"

# ---- (c) a waiter's wake after the commit that concerns it
wake_median() {  # <db>: median ms from a reply's end to the end of the wait-reply it wakes
  local d=$1 t k m e woke
  t=$("$bin/inbox" --db "$d" send --from l --to w --subject wake)
  t=${t##* }
  : >"$work/wake"
  for ((k = 0; k < 21; k++)); do
    m=$("$bin/inbox" --db "$d" --json show --thread "$t" | grep -o '"latest_message_id": "[^"]*"' | cut -d'"' -f4)
    ( "$bin/inbox" --db "$d" wait-reply --thread "$t" --after-message "$m" --timeout-seconds 10 >/dev/null
      now_us woke
      echo "$woke" >"$work/woke" ) &
    sleep 0.3
    "$bin/inbox" --db "$d" reply --from l --to w --thread "$t" --summary "answer $k" >/dev/null
    now_us e
    wait
    echo $(($(cat "$work/woke") - e)) >>"$work/wake"
  done
  median_us <"$work/wake"
}
pg_psql postgres -c "CREATE DATABASE wake" >/dev/null
printf 'wait-reply ends after the reply commits, median of 21 (ms): PostgreSQL %s, SQLite (200 ms poll) %s\n' \
  "$(wake_median "$(pg_uri wake)")" "$(wake_median "$work/wake.db")"
