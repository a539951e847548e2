#!/usr/bin/env bash
# What a pooler in session mode saves per command: `inbox fetch` against a
# local throwaway PostgreSQL cluster, connecting straight to the server and
# through Debian's pgbouncer (pool_mode session) in front of it; RUNS runs of
# each, interleaved, median in milliseconds. The cluster and pgbouncer listen
# on Unix sockets in a temporary folder and are stopped on exit. As root both
# run as the "postgres" account.
# Usage: scripts/bench-pgbouncer.sh <bin-dir> [runs]
set -euo pipefail
bin=$(cd "$1" && pwd)
runs=${2:-31}
pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -x "$pgbin/initdb" ] || { echo "no PostgreSQL server programs under /usr/lib/postgresql" >&2; exit 1; }
bouncer=$(command -v pgbouncer || echo /usr/sbin/pgbouncer)
[ -x "$bouncer" ] || { echo "pgbouncer is not installed" >&2; exit 1; }

work=$(mktemp -d)
as_owner=()
if [ "$(id -u)" = 0 ]; then
  as_owner=(runuser -u postgres --)
  chown postgres "$work"
fi
cleanup() {
  if [ -f "$work/pgbouncer.pid" ]; then kill "$(cat "$work/pgbouncer.pid")" 2>/dev/null || true; fi
  if [ -d "$work/data" ]; then "${as_owner[@]}" "$pgbin/pg_ctl" -D "$work/data" -m immediate -w stop >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"${as_owner[@]}" "$pgbin/initdb" -D "$work/data" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 --no-sync >/dev/null
"${as_owner[@]}" "$pgbin/pg_ctl" -D "$work/data" -l "$work/server.log" -w \
  -o "-c listen_addresses='' -k $work -c port=5432" start >/dev/null
"${as_owner[@]}" "$pgbin/psql" -h "$work" -p 5432 -U postgres -qAt -c "CREATE DATABASE team" postgres

cat > "$work/pgbouncer.ini" <<INI
[databases]
team = host=$work port=5432 dbname=team user=postgres
[pgbouncer]
listen_addr =
listen_port = 6432
unix_socket_dir = $work
auth_type = trust
auth_file = $work/userlist.txt
pool_mode = session
default_pool_size = 20
pidfile = $work/pgbouncer.pid
logfile = $work/pgbouncer.log
INI
echo '"postgres" ""' > "$work/userlist.txt"
chmod a+r "$work/pgbouncer.ini" "$work/userlist.txt"
"${as_owner[@]}" "$bouncer" -d "$work/pgbouncer.ini"
for _ in $(seq 50); do [ -S "$work/.s.PGSQL.6432" ] && break; sleep 0.1; done

direct="postgresql://postgres@/team?host=$work&port=5432"
pooled="postgresql://postgres@/team?host=$work&port=6432"
"$bin/inbox" --db "$direct" init >/dev/null
for i in 1 2 3; do "$bin/inbox" --db "$direct" send --from leader --to wa --subject "job $i" >/dev/null; done
"$bin/inbox" --db "$pooled" fetch --agent wa >/dev/null  # the pool's first server connection

ms() {  # one run of the command; prints its wall time in milliseconds
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}
median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", v[int((NR + 1) / 2)] / 1000 }'; }

: > "$work/direct.txt"
: > "$work/pooled.txt"
for _ in $(seq "$runs"); do
  ms "$bin/inbox" --db "$direct" fetch --agent wa >> "$work/direct.txt"
  ms "$bin/inbox" --db "$pooled" fetch --agent wa >> "$work/pooled.txt"
done
d=$(median < "$work/direct.txt")
p=$(median < "$work/pooled.txt")
printf 'inbox fetch, median of %d runs: direct %s ms, through pgbouncer (session mode) %s ms, saving %s ms per command\n' \
  "$runs" "$d" "$p" "$(awk -v a="$d" -v b="$p" 'BEGIN { printf "%.1f", a - b }')"
