#!/usr/bin/env bash
# 200 sequential `show` calls (each waits for its reply, as an agent makes
# them) through one `inbox mcp` server, on a SQLite file and on a local
# throwaway PostgreSQL cluster (Unix socket), with the same thread of 21
# messages: the server keeps its connection between calls, so PostgreSQL
# pays no connection per call. Prints the total and per-call times of each
# and their ratio (aim: PostgreSQL at most 3x SQLite). The calls are timed
# inside one node process that speaks the protocol's lines; 20 calls before
# them warm each server up, and of rounds runs of the calls through the same
# server the median counts (a busy machine shows in one round, not in all).
# Usage: scripts/bench-mcp-show.sh <bin-dir> [calls] [rounds]
set -euo pipefail
source "$(dirname "$0")/bench-lib.sh"
js_lib="$(cd "$(dirname "$0")" && pwd)/bench-lib.mjs"
bin=$(cd "${1:-build/bin}" && pwd)
calls=${2:-200}
rounds=${3:-7}
make_work_dir
pg_start "$work"
pg_psql postgres -c "CREATE DATABASE coord"
export HOME=$work

# A thread of 21 messages on db; prints its id.
prepare() {
  local db=$1 thread i
  thread=$("$bin/inbox" --db "$db" send --from lead --to w --subject bench --body "$(printf 'x%.0s' {1..200})" --json |
    sed -n 's/.*"thread_id": "\([^"]*\)".*/\1/p' | head -1)
  for i in $(seq 1 20); do
    "$bin/inbox" --db "$db" reply --thread "$thread" --from w --to lead --kind progress --summary "note $i" >/dev/null
  done
  echo "$thread"
}

# The median milliseconds that calls show calls take through one server on db.
time_calls() {
  local db=$1 thread=$2
  node --input-type=module - "$js_lib" "$bin/inbox" "$db" "$thread" "$calls" "$rounds" <<'JS'
import { pathToFileURL } from 'node:url';
const [lib, inbox, db, thread, count, rounds] = process.argv.slice(2);
const { clock, median, msSince, startMcp } = await import(pathToFileURL(lib).href);
const mcp = await startMcp(inbox, ['--db', db, 'mcp']);
for (let i = 1; i <= 20; i++) await mcp.call('tools/call', { name: 'show', arguments: { thread } });
const totals = [];
for (let r = 0; r < Number(rounds); r++) {
  const start = clock();
  for (let i = 0; i < Number(count); i++) await mcp.call('tools/call', { name: 'show', arguments: { thread } });
  totals.push(msSince(start));
}
await mcp.close();
console.log(median(totals).toFixed(2));
JS
}

sqlite_db=$work/coord.db
pg_db=$(pg_uri coord)
sqlite_ms=$(time_calls "$sqlite_db" "$(prepare "$sqlite_db")")
pg_ms=$(time_calls "$pg_db" "$(prepare "$pg_db")")
per() { echo "scale=3; $1 / $calls" | bc; }
echo "$calls show calls through one inbox mcp server   total ms   per call ms   (median of $rounds rounds)"
printf 'SQLite file                                   %9s   %11s\n' "$sqlite_ms" "$(per "$sqlite_ms")"
printf 'PostgreSQL, local socket                      %9s   %11s\n' "$pg_ms" "$(per "$pg_ms")"
echo "PostgreSQL / SQLite: $(ratio "$pg_ms" "$sqlite_ms")x (aim: at most 3x)"
