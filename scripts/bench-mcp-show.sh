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
  node --input-type=module - "$bin/inbox" "$db" "$thread" "$calls" "$rounds" <<'JS'
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
const [inbox, db, thread, count, rounds] = process.argv.slice(2);
const server = spawn(inbox, ['--db', db, 'mcp'], { stdio: ['pipe', 'pipe', 'inherit'] });
const lines = createInterface({ input: server.stdout })[Symbol.asyncIterator]();
const request = async (id, method, params) => {
  server.stdin.write(JSON.stringify({ jsonrpc: '2.0', id, method, params }) + '\n');
  const { value } = await lines.next();
  const reply = JSON.parse(value);
  if (reply.id !== id || reply.error || reply.result.isError) throw new Error(value);
};
await request(0, 'initialize', { protocolVersion: '2025-11-25', capabilities: {}, clientInfo: { name: 'bench', version: '1' } });
for (let i = 1; i <= 20; i++) await request(i, 'tools/call', { name: 'show', arguments: { thread } });
const totals = [];
let id = 100;
for (let r = 0; r < Number(rounds); r++) {
  const start = process.hrtime.bigint();
  for (let i = 0; i < Number(count); i++) await request(id++, 'tools/call', { name: 'show', arguments: { thread } });
  totals.push(Number(process.hrtime.bigint() - start) / 1e6);
}
server.stdin.end();
await new Promise((r) => server.on('exit', r));
totals.sort((a, b) => a - b);
console.log(totals[Math.floor(totals.length / 2)].toFixed(2));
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
