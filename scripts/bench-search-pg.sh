#!/usr/bin/env bash
# `lorekeep search` against size on PostgreSQL, as scripts/bench-search.sh
# measures it on SQLite files: knowledge databases of 100 and 50,000 entries
# (1.4 aliases per entry) on a throwaway local cluster, searched for a word
# found in one entry (served by pg_trgm's GIN index) and for a word found in
# every entry (a scan in result order that stops at the limit). Prints the
# median wall time of each search (process start, connect, the reads) and
# the ratio large/small.
# Usage: scripts/bench-search-pg.sh <bin-dir> [runs-per-case]
set -euo pipefail
source "$(dirname "$0")/bench-lib.sh"
bin=$(cd "${1:-build/bin}" && pwd)
reps=${2:-11}
make_work_dir
pg_start "$work"

rare=zephyrquartz
common=module

# build <database> <entries>: the rows bench-search.sh generates, in
# PostgreSQL's words: 20 repositories; every entry's summary has the common
# word; the middle entry's detail has the rare word; every entry has one
# alias and two in five a second. Then vacuumed and analyzed, as the
# server's autovacuum leaves a database soon after writes.
build() {
  local name=$1 n=$2
  pg_psql postgres -c "CREATE DATABASE $name" >/dev/null
  "$bin/lorekeep" init --db "$(pg_uri "$name")" >/dev/null
  pg_psql "$name" >/dev/null <<SQL
BEGIN;
INSERT INTO repos (name, root_path, last_sync_at, created_at, updated_at)
SELECT 'repo' || i, '/src/repo' || lpad(i::text, 2, '0'), '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z',
       '2026-01-01T00:00:00Z' FROM generate_series(1, 20) i;
INSERT INTO knowledge_entries (id, repo_id, kind, key, title, summary, detail_md, status, created_at, updated_at)
SELECT i, 1 + i % 20, CASE i % 3 WHEN 0 THEN 'term' WHEN 1 THEN 'flow' ELSE 'decision' END,
       'key-' || i || '-' || substr(md5(random()::text), 1, 6),
       'The ' || w[1 + i % 12] || ' of part ' || i,
       'How the ' || w[1 + i % 7] || ' $common handles ' || w[1 + i % 11] || ' requests.',
       '## Notes' || chr(10) || 'Calls ' || substr(md5(random()::text), 1, 8) || ' then ' || w[1 + i % 5] || ' ' ||
         substr(md5(random()::text), 1, 12) || ' and checks ' || substr(md5(random()::text), 1, 10) ||
         ' before the ' || w[1 + i % 12] || ' returns.' || chr(10) || 'See ' || md5(random()::text) || ' and ' ||
         md5(random()::text) || CASE WHEN i = $n / 2 THEN ' for the $rare case.' ELSE '.' END,
       'confirmed', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z'
FROM generate_series(1, $n) i,
     (SELECT ARRAY['cache', 'router', 'session', 'ledger', 'buffer', 'socket', 'parser', 'index', 'worker',
                   'signal', 'bridge', 'filter'] AS w) words;
SELECT setval(pg_get_serial_sequence('knowledge_entries', 'id'), $n);
INSERT INTO knowledge_aliases (entry_id, alias, normalized_alias, created_at)
SELECT i, 'Alias ' || i || '-' || j, 'alias ' || i || ' ' || j, '2026-01-01T00:00:00Z'
FROM generate_series(1, $n) i, generate_series(1, 2) j WHERE j = 1 OR i % 5 < 2;
COMMIT;
VACUUM ANALYZE;
SQL
}

declare -A T
for spec in "small:100" "large:50000"; do
  IFS=: read -r name n <<<"$spec"
  s=$(date +%s%N)
  build "$name" "$n"
  e=$(date +%s%N)
  printf '%-6s %6d entries on PostgreSQL, built in %d ms\n' "$name" "$n" $(((e - s) / 1000000))
  for word in rare common; do
    T[$name.$word]=$(median_ms "$bin/lorekeep" search --db "$(pg_uri "$name")" --query "${!word}")
    printf '  search %-6s (%s): lorekeep %6s ms\n' "$word" "${!word}" "${T[$name.$word]}"
  done
done
echo "PostgreSQL large/small (500x the entries): rare $(ratio "${T[large.rare]}" "${T[small.rare]}")x," \
  "common $(ratio "${T[large.common]}" "${T[small.common]}")x"
