#!/usr/bin/env bash
# `ready`, `run show` and `status` against run size: runs of 100 and 10,000
# tasks, two dependency edges per task, about half of them done and the rest
# planned or ready, built with the sqlite3 shell. Prints each command's median
# and the large/small ratio, beside the sqlite3 shell doing a comparable
# transaction on the same file (process start, open, the reads, one commit).
# Usage: scripts/bench-ready.sh <bin-dir> [runs-per-case]
set -euo pipefail
source "$(dirname "$0")/bench-lib.sh"
bin=$(cd "${1:-build/bin}" && pwd)
reps=${2:-9}
make_work_dir
need sqlite3 "the sqlite3 shell (apt-get install sqlite3)"

# build <db> <tasks>: task i depends on i-1 and i-2; about 54% are done.
build() {
  local db=$1 tasks=$2
  "$bin/dirigo" --db "$db" run init --run r --goal bench >/dev/null
  sqlite3 "$db" <<SQL
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $tasks)
INSERT INTO tasks (run_id, task_id, title, summary, status, default_to, priority, acceptance_json,
                   latest_attempt_no, created_at, updated_at)
SELECT 'r', 't' || i, 'task ' || i, '', CASE WHEN (i * 7) % 13 < 7 THEN 'done' ELSE 'planned' END, 'w',
       CASE i % 3 WHEN 0 THEN 'high' WHEN 1 THEN 'normal' ELSE 'low' END, '[]', 0,
       '2026-01-01T00:00:00.' || printf('%06d', i) || 'Z', '2026-01-01T00:00:00Z' FROM n;
INSERT INTO task_dependencies (run_id, task_id, depends_on_task_id)
SELECT 'r', task_id, 't' || (CAST(substr(task_id, 2) AS INTEGER) - 1) FROM tasks WHERE CAST(substr(task_id, 2) AS INTEGER) > 1;
INSERT INTO task_dependencies (run_id, task_id, depends_on_task_id)
SELECT 'r', task_id, 't' || (CAST(substr(task_id, 2) AS INTEGER) - 2) FROM tasks WHERE CAST(substr(task_id, 2) AS INTEGER) > 2;
COMMIT;
SQL
  # Settle readiness once, so every timed call sees a steady state.
  "$bin/dirigo" --db "$db" ready --run r >/dev/null
}

# What the shell does for comparison: the readiness read, the counts, the
# ready list, one write (a real change, so the commit syncs as the program's
# does) and a commit in one transaction.
shell_sql="BEGIN IMMEDIATE;
SELECT COUNT(*) FROM tasks t WHERE t.run_id = 'r' AND t.status IN ('planned', 'ready') AND NOT EXISTS (SELECT 1 FROM task_dependencies d JOIN tasks dep ON dep.run_id = d.run_id AND dep.task_id = d.depends_on_task_id WHERE d.run_id = t.run_id AND d.task_id = t.task_id AND dep.status <> 'done');
SELECT status, COUNT(*) FROM tasks WHERE run_id = 'r' GROUP BY status;
UPDATE runs SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE run_id = 'r';
SELECT task_id FROM tasks WHERE run_id = 'r' AND status = 'ready' ORDER BY CASE priority WHEN 'high' THEN 0 WHEN 'normal' THEN 1 ELSE 2 END, created_at LIMIT 20;
COMMIT;"

declare -A T
for spec in "small:100" "large:10000"; do
  IFS=: read -r name tasks <<<"$spec"
  db="$work/$name.db"
  build "$db" "$tasks"
  rows=$(sqlite3 "$db" "SELECT (SELECT COUNT(*) FROM task_dependencies) || ' edges, ' || (SELECT COUNT(*) FROM tasks WHERE status = 'ready') || ' ready, ' || (SELECT COUNT(*) FROM tasks WHERE status = 'planned') || ' planned'")
  T[$name.ready]=$(median_ms "$bin/dirigo" --db "$db" ready --run r)
  T[$name.show]=$(median_ms "$bin/dirigo" --db "$db" run show --run r)
  T[$name.status]=$(median_ms "$bin/dirigo" --db "$db" status --run r)
  T[$name.shell]=$(median_ms sqlite3 "$db" "$shell_sql")
  printf '%-6s %6d tasks (%s): ready %s ms, run show %s ms, status %s ms; sqlite3 shell %s ms\n' "$name" "$tasks" \
    "$rows" "${T[$name.ready]}" "${T[$name.show]}" "${T[$name.status]}" "${T[$name.shell]}"
done
echo "large/small (100x the tasks): ready $(ratio "${T[large.ready]}" "${T[small.ready]}")x (target 2x)," \
  "run show $(ratio "${T[large.show]}" "${T[small.show]}")x (target 3x)," \
  "status $(ratio "${T[large.status]}" "${T[small.status]}")x (prints every task)"
