#!/usr/bin/env bash
# What a pooler in session mode saves per command: `inbox fetch` against a
# local throwaway PostgreSQL cluster, connecting straight to the server and
# through Debian's pgbouncer (pool_mode session) in front of it; RUNS runs of
# each, interleaved, median in milliseconds. The cluster and pgbouncer listen
# on Unix sockets in a temporary folder and are stopped on exit. As root both
# run as the "postgres" account.
# Usage: scripts/bench-pgbouncer.sh <bin-dir> [runs]
set -euo pipefail
source "$(dirname "$0")/bench-lib.sh"
bin=$(cd "$1" && pwd)
runs=${2:-31}
bouncer=$(command -v pgbouncer || echo /usr/sbin/pgbouncer)
[ -x "$bouncer" ] || { echo "pgbouncer is not installed" >&2; exit 1; }

make_work_dir
pg_start "$work" -c port=5432
stop_bouncer() { [ -f "$work/pgbouncer.pid" ] && kill "$(cat "$work/pgbouncer.pid")" 2>/dev/null; }
at_exit stop_bouncer
pg_psql postgres -c "CREATE DATABASE team"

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
"${pg_as[@]}" "$bouncer" -d "$work/pgbouncer.ini"
for _ in $(seq 50); do [ -S "$work/.s.PGSQL.6432" ] && break; sleep 0.1; done

direct="postgresql://postgres@/team?host=$work&port=5432"
pooled="postgresql://postgres@/team?host=$work&port=6432"
"$bin/inbox" --db "$direct" init >/dev/null
for i in 1 2 3; do "$bin/inbox" --db "$direct" send --from leader --to wa --subject "job $i" >/dev/null; done
"$bin/inbox" --db "$pooled" fetch --agent wa >/dev/null  # the pool's first server connection

direct_times=() pooled_times=()
for _ in $(seq "$runs"); do
  time_once "$bin/inbox" --db "$direct" fetch --agent wa
  direct_times+=("$elapsed_us")
  time_once "$bin/inbox" --db "$pooled" fetch --agent wa
  pooled_times+=("$elapsed_us")
done
d=$(printf '%s\n' "${direct_times[@]}" | median_us 1)
p=$(printf '%s\n' "${pooled_times[@]}" | median_us 1)
printf 'inbox fetch, median of %d runs: direct %s ms, through pgbouncer (session mode) %s ms, saving %s ms per command\n' \
  "$runs" "$d" "$p" "$(awk -v a="$d" -v b="$p" 'BEGIN { printf "%.1f", a - b }')"
