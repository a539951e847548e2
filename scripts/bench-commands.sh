#!/usr/bin/env bash
# Each command beside the sqlite3 shell doing the same transaction on the same
# file: the same connection settings, the same statements with the same values
# (ids made fresh for every call, as the programs make them), one process start
# each. Runs alternate between the program and the shell so drift hits both;
# prints the medians and program/shell. Writing commands should come in under
# 0.8x: the shell checkpoints the log when its connection closes, the programs
# leave that to SQLite's automatic checkpoint. Each line: the command, the
# program's and the shell's median in ms, and program/shell. Usage:
# scripts/bench-commands.sh <bin-dir> [runs-per-case]
set -euo pipefail
source "$(dirname "$0")/bench-lib.sh"
bin=$(cd "${1:-build/bin}" && pwd)
reps=${2:-41}
make_work_dir
need sqlite3 "the sqlite3 shell (apt-get install sqlite3)"
db="$work/coord.db"
kb="$work/kb.db"

# What every coordination command does on open, then the transaction.
open_sql="PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA busy_timeout = 5000;
SELECT type, name FROM sqlite_master;"

# A run of 200 tasks with one dependency chain, 200 threads for worker w, and
# a thread per measured claim.
"$bin/dirigo" --db "$db" run init --run r --goal bench >/dev/null
for i in $(seq 1 200); do
  "$bin/dirigo" --db "$db" task add --run r --task "base$i" --title "task $i" >/dev/null
  "$bin/inbox" --db "$db" send --from l --to w --subject "thread $i" >/dev/null
done
for i in $(seq 1 $((2 * reps))); do
  "$bin/inbox" --db "$db" send --from l --to w --subject claim --thread "claim$i" >/dev/null
done
git init -q "$work/repo"
"$bin/lorekeep" init --db "$kb" >/dev/null
for i in $(seq 1 200); do
  "$bin/lorekeep" add --db "$kb" --repo "$work/repo" --kind term --key "base$i" --summary "entry $i" >/dev/null
done
repo_id=$(sqlite3 "$kb" "SELECT id FROM repos")

# The shell's side of each case, for call number $1.
shell_sql() {
  local case=$1 i=$2 t; t=$(iso_now)
  case $case in
    send) cat <<SQL
$open_sql
BEGIN IMMEDIATE;
INSERT INTO threads (thread_id, run_id, task_id, subject, created_by, assigned_to, status, priority,
  latest_message_id, created_at, updated_at)
  VALUES ('sthr$i', 'srun$i', 'stask$i', 'thread $i', 'l', 'w', 'pending', 'normal', 'smsg$i', '$t', '$t');
INSERT INTO messages (message_id, thread_id, from_agent, to_agent, kind, summary, body, payload_json, created_at)
  VALUES ('smsg$i', 'sthr$i', 'l', 'w', 'task', 'thread $i', '', '{}', '$t');
INSERT INTO events (run_id, task_id, thread_id, source, event_type, message_id, summary, payload_json, created_at)
  VALUES ('srun$i', 'stask$i', 'sthr$i', 'inbox', 'thread_created', 'smsg$i', 'thread $i', '{}', '$t');
COMMIT;
SQL
    ;;
    claim) local th="claim$((reps + i))"; cat <<SQL
$open_sql
BEGIN IMMEDIATE;
SELECT thread_id, run_id, task_id, subject, created_by, assigned_to, status, priority, latest_message_id,
  created_at, updated_at FROM threads WHERE thread_id = '$th';
SELECT agent_id FROM leases WHERE thread_id = '$th' AND released_at IS NULL AND expires_at > '$t';
INSERT INTO leases (thread_id, agent_id, lease_token, claimed_at, expires_at, released_at)
  VALUES ('$th', 'w', 'tok$i', '$t', '$t', NULL) ON CONFLICT(thread_id) DO UPDATE SET agent_id = excluded.agent_id,
  lease_token = excluded.lease_token, claimed_at = excluded.claimed_at, expires_at = excluded.expires_at,
  released_at = NULL WHERE leases.released_at IS NOT NULL OR leases.expires_at <= excluded.claimed_at;
UPDATE threads SET status = 'claimed', assigned_to = 'w', latest_message_id = 'cmsg$i', updated_at = '$t'
  WHERE thread_id = '$th' AND status = 'pending';
INSERT INTO messages (message_id, thread_id, from_agent, to_agent, kind, summary, body, payload_json, created_at)
  VALUES ('cmsg$i', '$th', 'w', 'l', 'event', 'claimed', '', '{}', '$t');
INSERT INTO events (run_id, task_id, thread_id, source, event_type, message_id, summary, payload_json, created_at)
  VALUES ('r', 't', '$th', 'inbox', 'thread_claimed', 'cmsg$i', 'claimed', '{}', '$t');
COMMIT;
SQL
    ;;
    fetch) cat <<SQL
$open_sql
SELECT t.thread_id, t.run_id, t.task_id, t.subject, t.created_by, t.assigned_to, t.status, t.priority,
  t.latest_message_id, t.created_at, t.updated_at FROM threads t WHERE t.assigned_to = 'w' AND t.status IN ('pending')
  ORDER BY t.updated_at DESC LIMIT 5;
SQL
    ;;
    task_add) cat <<SQL
$open_sql
BEGIN IMMEDIATE;
SELECT run_id, goal, summary, status, created_at, updated_at FROM runs WHERE run_id = 'r';
INSERT INTO tasks (run_id, task_id, title, summary, status, default_to, priority, acceptance_json,
  latest_attempt_no, created_at, updated_at) VALUES ('r', 's$i', 'task $i', '', 'planned', NULL, 'normal', '[]', NULL, '$t', '$t');
INSERT INTO events (run_id, task_id, thread_id, source, event_type, message_id, summary, payload_json, created_at)
  VALUES ('r', 's$i', NULL, 'dirigo', 'task_added', NULL, 'task $i',
  '{"check_profile":"","priority":"normal","spec_file":"","title":"task $i"}', '$t');
$ready_sql
UPDATE tasks SET status = 'ready', updated_at = '$t' WHERE run_id = 'r' AND task_id = 's$i';
DELETE FROM task_readiness_queue WHERE run_id = 'r';
SELECT status FROM tasks WHERE run_id = 'r' AND status > 'planned' ORDER BY status LIMIT 1;
UPDATE runs SET status = 'planned', updated_at = '$t' WHERE run_id = 'r';
SELECT run_id, task_id, title, summary, status, default_to, priority, acceptance_json, latest_attempt_no,
  created_at, updated_at FROM tasks WHERE run_id = 'r' AND task_id = 's$i';
SELECT run_id, task_id, spec_file, spec_sha, '' AS spec_body, check_profile, required_checks_json,
  allowed_paths_json, blocked_paths_json, metadata_json, created_at, updated_at FROM task_specs
  WHERE run_id = 'r' AND task_id = 's$i';
COMMIT;
SQL
    ;;
    run_show) cat <<SQL
$open_sql
BEGIN IMMEDIATE;
SELECT run_id, goal, summary, status, created_at, updated_at FROM runs WHERE run_id = 'r';
$ready_sql
DELETE FROM task_readiness_queue WHERE run_id = 'r';
SELECT status, COUNT(*) FROM tasks WHERE run_id = 'r' GROUP BY status;
UPDATE runs SET status = 'planned', updated_at = '$t' WHERE run_id = 'r';
COMMIT;
SQL
    ;;
    ready) cat <<SQL
$open_sql
BEGIN IMMEDIATE;
SELECT run_id, goal, summary, status, created_at, updated_at FROM runs WHERE run_id = 'r';
$ready_sql
DELETE FROM task_readiness_queue WHERE run_id = 'r';
SELECT status FROM tasks WHERE run_id = 'r' AND status > 'planned' ORDER BY status LIMIT 1;
UPDATE runs SET status = 'planned', updated_at = '$t' WHERE run_id = 'r';
SELECT run_id, task_id, title, summary, status, default_to, priority, acceptance_json, latest_attempt_no,
  created_at, updated_at FROM tasks WHERE run_id = 'r' AND status = 'ready'
  ORDER BY CASE priority WHEN 'high' THEN 0 WHEN 'normal' THEN 1 ELSE 2 END, created_at ASC LIMIT 5;
COMMIT;
SQL
    ;;
    lk_add) cat <<SQL
PRAGMA foreign_keys = ON; PRAGMA busy_timeout = 5000;
BEGIN IMMEDIATE;
SELECT id, status FROM knowledge_entries WHERE repo_id = $repo_id AND kind = 'term' AND key = 's$i'
  AND scope_branch IS NULL AND scope_module IS NULL AND scope_path_prefix IS NULL;
INSERT INTO knowledge_entries(repo_id, kind, key, title, summary, detail_md, status, confidence, scope_branch,
  scope_module, scope_path_prefix, source_path, source_line, verified_at, verified_on_commit, last_checked_at,
  last_checked_commit, stale_reason, created_at, updated_at)
  VALUES($repo_id, 'term', 's$i', 's$i', 'entry $i', '', 'active', 'medium', NULL, NULL, NULL, NULL, NULL, NULL,
  NULL, NULL, NULL, NULL, '$t', '$t');
INSERT INTO knowledge_events(entry_id, event_type, from_status, to_status, reason, evidence, created_at)
  VALUES(last_insert_rowid(), 'created', NULL, 'active', '', '{}', '$t');
COMMIT;
SQL
    ;;
    lk_search) cat <<SQL
PRAGMA foreign_keys = ON; PRAGMA busy_timeout = 5000;
SELECT DISTINCT e.id, r.root_path, e.kind, e.key, e.title, e.status, e.summary, e.detail_md
  FROM (SELECT rowid AS id FROM knowledge_entries_search WHERE knowledge_entries_search MATCH '"ent" AND "ntr" AND "try"'
        UNION SELECT entry_id FROM knowledge_aliases WHERE id IN (SELECT rowid FROM knowledge_aliases_search
        WHERE knowledge_aliases_search MATCH '"ent" AND "ntr" AND "try"')) c
  CROSS JOIN knowledge_entries e JOIN repos r ON r.id = e.repo_id LEFT JOIN knowledge_aliases a ON a.entry_id = e.id
  WHERE e.id = c.id AND (LOWER(e.key) LIKE '%entry%' OR LOWER(e.title) LIKE '%entry%' OR LOWER(e.summary) LIKE '%entry%'
  OR LOWER(e.detail_md) LIKE '%entry%' OR LOWER(COALESCE(a.normalized_alias, '')) LIKE '%entry%')
  AND (LOWER(e.key) LIKE '%1%' OR LOWER(e.title) LIKE '%1%' OR LOWER(e.summary) LIKE '%1%'
  OR LOWER(e.detail_md) LIKE '%1%' OR LOWER(COALESCE(a.normalized_alias, '')) LIKE '%1%')
  ORDER BY r.root_path, e.kind, e.key, e.scope_branch, e.scope_module, e.scope_path_prefix, e.id LIMIT 20;
SQL
    ;;
  esac
}
ready_sql="SELECT t.task_id, t.title, CASE WHEN t.status = 'ready' THEN 'planned' ELSE 'ready' END
  FROM task_readiness_queue q CROSS JOIN tasks t ON t.run_id = q.run_id AND t.task_id = q.task_id
  WHERE q.run_id = 'r' AND t.status IN ('planned', 'ready') AND t.status <> CASE WHEN EXISTS (SELECT 1 FROM
  task_dependencies d JOIN tasks dep ON dep.run_id = d.run_id AND dep.task_id = d.depends_on_task_id
  WHERE d.run_id = t.run_id AND d.task_id = t.task_id AND dep.status <> 'done') THEN 'planned' ELSE 'ready' END
  ORDER BY t.status, t.priority, t.updated_at, t.rowid;"

# The program's side of each case, for call number $1.
program() {
  local case=$1 i=$2
  case $case in
    send) "$bin/inbox" --db "$db" send --from l --to w --subject "thread $i" ;;
    claim) "$bin/inbox" --db "$db" claim --agent w --thread "claim$i" ;;
    fetch) "$bin/inbox" --db "$db" fetch --agent w --limit 5 ;;
    task_add) "$bin/dirigo" --db "$db" task add --run r --task "p$i" --title "task $i" ;;
    run_show) "$bin/dirigo" --db "$db" run show --run r ;;
    ready) "$bin/dirigo" --db "$db" ready --run r --limit 5 ;;
    lk_add) "$bin/lorekeep" add --db "$kb" --repo "$work/repo" --kind term --key "p$i" --summary "entry $i" ;;
    lk_search) "$bin/lorekeep" search --db "$kb" --query "entry 1" ;;
  esac
}

# The shell's side of the current case and call, the SQL given as a here-string.
shell_side() { sqlite3 -bail "$target" <<<"$local_sql"; }

printf '%-44s %10s %10s %8s\n' "command (same transaction in the shell)" "program" "shell" "ratio"
for spec in "send:inbox send (write)" "claim:inbox claim (write)" "fetch:inbox fetch --limit 5 (read)" \
            "task_add:dirigo task add (write)" "run_show:dirigo run show (200 tasks)" \
            "ready:dirigo ready --limit 5 (200 tasks)" "lk_add:lorekeep add (write)" \
            "lk_search:lorekeep search (200 entries)"; do
  case=${spec%%:*} label=${spec#*:}
  prog_times=() shell_times=()
  for ((i = 1; i <= reps; i++)); do
    local_sql=$(shell_sql "$case" "$i")
    target=$db; [[ $case == lk_* ]] && target=$kb
    time_once program "$case" "$i"
    prog_times+=("$elapsed_us")
    time_once shell_side
    shell_times+=("$elapsed_us")
  done
  p=$(printf '%s\n' "${prog_times[@]}" | median_us)
  q=$(printf '%s\n' "${shell_times[@]}" | median_us)
  side_by_side '%-44s %8s ms %8s ms %7sx\n' "$label" "$p" "$q"
done
