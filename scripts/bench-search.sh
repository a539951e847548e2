#!/usr/bin/env bash
# `lorekeep search` cost against size: knowledge databases of 100 and 50,000
# entries (1.4 aliases per entry), built with generated rows, searched for a
# word found in one entry and for a word found in every entry. Prints the
# median wall time of each search, the ratio large/small, and beside it the
# sqlite3 shell running the same statements on the same file (process start,
# open, the reads), by scan and through the index. Also: a copy of the large
# file without the index, searched, then indexed by `lorekeep init`.
# Usage: scripts/bench-search.sh <bin-dir> [runs-per-case]
set -euo pipefail
source "$(dirname "$0")/bench-lib.sh"
bin=$(cd "${1:-build/bin}" && pwd)
reps=${2:-11}
make_work_dir
need_sql

rare=zephyrquartz
common=module

# build <db> <entries>: 20 repositories; every entry's summary has the common
# word; the middle entry's detail has the rare word; every entry has one
# alias and two in five a second. Aliases go in before their entries, so each
# entry is indexed once, with its aliases, when it is inserted.
build() {
  local db=$1 n=$2
  "$bin/lorekeep" init --db "$db" >/dev/null
  run_sql "$db" <<SQL
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20)
INSERT INTO repos (name, root_path, last_sync_at, created_at, updated_at)
SELECT 'repo' || i, '/src/repo' || printf('%02d', i), '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z',
       '2026-01-01T00:00:00Z' FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $n),
               k(j) AS (SELECT 1 UNION ALL SELECT 2)
INSERT INTO knowledge_aliases (entry_id, alias, normalized_alias, created_at)
SELECT i, 'Alias ' || i || '-' || j, 'alias ' || i || ' ' || j, '2026-01-01T00:00:00Z'
FROM n, k WHERE j = 1 OR i % 5 < 2;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $n),
               w(words) AS (SELECT json_array('cache', 'router', 'session', 'ledger', 'buffer', 'socket',
                                               'parser', 'index', 'worker', 'signal', 'bridge', 'filter'))
INSERT INTO knowledge_entries (id, repo_id, kind, key, title, summary, detail_md, status, created_at, updated_at)
SELECT i, 1 + i % 20, CASE i % 3 WHEN 0 THEN 'term' WHEN 1 THEN 'flow' ELSE 'decision' END,
       'key-' || i || '-' || lower(hex(randomblob(3))),
       'The ' || json_extract(words, '\$[' || (i % 12) || ']') || ' of part ' || i,
       'How the ' || json_extract(words, '\$[' || (i % 7) || ']') || ' $common handles ' ||
         json_extract(words, '\$[' || (i % 11) || ']') || ' requests.',
       '## Notes' || char(10) || 'Calls ' || lower(hex(randomblob(4))) || ' then ' ||
         json_extract(words, '\$[' || (i % 5) || ']') || ' ' || lower(hex(randomblob(6))) || ' and checks ' ||
         lower(hex(randomblob(5))) || ' before the ' || json_extract(words, '\$[' || (i % 12) || ']') ||
         ' returns.' || char(10) || 'See ' || lower(hex(randomblob(8))) || ' and ' || lower(hex(randomblob(8))) ||
         CASE WHEN i = $n / 2 THEN ' for the $rare case.' ELSE '.' END,
       'confirmed', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z'
FROM n, w;
COMMIT;
SQL
}

# The statements of a search, for the sqlite3 shell: the scan, the count of
# index rows that chooses between scan and index (1000 or more: scan), and
# the query of the candidates. :t is the LIKE pattern of the word and :m its
# trigram query.
rule="( LOWER(e.key) LIKE :t OR LOWER(e.title) LIKE :t OR LOWER(e.summary) LIKE :t
OR LOWER(e.detail_md) LIKE :t OR LOWER(COALESCE(a.normalized_alias, '')) LIKE :t )"
columns="SELECT DISTINCT e.id, r.root_path, e.kind, e.key, e.title, e.status, e.summary, e.detail_md FROM"
joins="knowledge_entries e JOIN repos r ON r.id = e.repo_id LEFT JOIN knowledge_aliases a ON a.entry_id = e.id"
scan_sql="$columns $joins WHERE 1 = 1 AND $rule ORDER BY r.root_path, e.kind, e.key LIMIT 10;"
count_sql="SELECT (SELECT COUNT(*) FROM (SELECT 1 FROM knowledge_entries_search WHERE knowledge_entries_search
MATCH :m LIMIT 1000)) + (SELECT COUNT(*) FROM (SELECT 1 FROM knowledge_aliases_search WHERE
knowledge_aliases_search MATCH :m LIMIT 1000));"
candidate_sql="$columns (SELECT rowid AS id FROM knowledge_entries_search WHERE knowledge_entries_search MATCH :m
UNION SELECT entry_id FROM knowledge_aliases WHERE id IN (SELECT rowid FROM knowledge_aliases_search
WHERE knowledge_aliases_search MATCH :m)) c CROSS JOIN $joins WHERE 1 = 1 AND e.id = c.id AND $rule
ORDER BY r.root_path, e.kind, e.key, e.scope_branch, e.scope_module, e.scope_path_prefix, e.id LIMIT 10;"
trigrams() {  # the trigram query of an ASCII word without quotes: every third and the last
  local w=$1 q="" i
  for ((i = 0; i + 3 <= ${#w}; i += 3)); do q+="${q:+ AND }\"${w:i:3}\""; done
  ((${#w} % 3)) && q+=" AND \"${w: -3}\""
  echo "$q"
}
shell() {  # <db> <word> <sql>
  sqlite3 "$1" ".parameter init" \
    "INSERT INTO temp.sqlite_parameters VALUES (':t', '%$2%'), (':m', '$(trigrams "$2")')" "$3"
}

declare -A T
for spec in "small:100" "large:50000"; do
  IFS=: read -r name n <<<"$spec"
  db="$work/$name.db"
  time_once build "$db" "$n"
  printf '%-6s %6d entries, %6d aliases, %5.1f MB, built in %d ms\n' "$name" "$n" \
    "$(echo "SELECT COUNT(*) FROM knowledge_aliases;" | run_sql "$db")" \
    "$(echo "scale=1; $(stat -c %s "$db") / 1048576" | bc)" $((elapsed_us / 1000))
  for word in rare common; do
    T[$name.$word]=$(median_ms "$bin/lorekeep" search --db "$db" --query "${!word}")
    line=$(printf '  search %-6s (%s): lorekeep %6s ms' "$word" "${!word}" "${T[$name.$word]}")
    if ((have_sqlite3)); then
      if (($(shell "$db" "${!word}" "$count_sql") < 1000)); then path=index sql=$candidate_sql; else path=scan sql=$scan_sql; fi
      line+=$(printf '; sqlite3 shell, same statements (%s): %6s ms, scan alone: %6s ms' "$path" \
        "$(median_ms shell "$db" "${!word}" "$count_sql $sql")" "$(median_ms shell "$db" "${!word}" "$scan_sql")")
    fi
    echo "$line"
  done
done
# A file made before the index: the first init, ingest or add indexes it.
cp "$work/large.db" "$work/old.db"
echo "DROP TRIGGER knowledge_entries_search_insert; DROP TRIGGER knowledge_entries_search_update;
DROP TRIGGER knowledge_entries_search_delete; DROP TRIGGER knowledge_aliases_search_insert;
DROP TRIGGER knowledge_aliases_search_update; DROP TRIGGER knowledge_aliases_search_delete;
DROP TABLE knowledge_entries_search; DROP TABLE knowledge_aliases_search; VACUUM;" | run_sql "$work/old.db"
T[old.rare]=$(median_ms "$bin/lorekeep" search --db "$work/old.db" --query "$rare")
time_once "$bin/lorekeep" init --db "$work/old.db"
indexed_ms=$((elapsed_us / 1000))
T[indexed.rare]=$(median_ms "$bin/lorekeep" search --db "$work/old.db" --query "$rare")
printf 'large, made before the index: search rare %s ms; indexed by init in %d ms; then search rare %s ms\n' \
  "${T[old.rare]}" "$indexed_ms" "${T[indexed.rare]}"

echo "large/small (500x the entries): rare $(ratio "${T[large.rare]}" "${T[small.rare]}")x," \
  "common $(ratio "${T[large.common]}" "${T[small.common]}")x"
