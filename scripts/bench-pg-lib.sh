# A throwaway PostgreSQL cluster for the benchmarks: initdb and pg_ctl from
# Debian's server packages, in a temporary folder, listening on a Unix socket
# there only; as root, the cluster belongs to the postgres account (runuser).
# bench-lib.sh sources it: call pg_start <dir> [extra server options], and
# the cluster stops at exit (pg_start registers pg_stop with at_exit).
# Sets pg_bin (the server's programs, psql included), pg_as (the command
# prefix that runs as the cluster's owner), pg_sock (the socket's folder);
# pg_uri <database> prints a connection URI.

pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
pg_as=()
[ "$(id -u)" = 0 ] && pg_as=(runuser -u postgres --)

pg_start() {  # <dir> [server options]
  pg_sock=$1
  shift
  [ -x "$pg_bin/pg_ctl" ] || { echo "needs PostgreSQL's server programs (apt-get install postgresql)"; exit 1; }
  at_exit pg_stop
  [ "$(id -u)" = 0 ] && chown postgres "$pg_sock"
  "${pg_as[@]}" "$pg_bin/initdb" -D "$pg_sock/data" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 \
    --no-sync >/dev/null
  "${pg_as[@]}" "$pg_bin/pg_ctl" -D "$pg_sock/data" -l "$pg_sock/server.log" -w -o \
    "-c listen_addresses='' -k $pg_sock -c max_connections=200 $*" start >/dev/null
}

pg_stop() {
  [ -n "${pg_sock:-}" ] && [ -d "$pg_sock/data" ] &&
    "${pg_as[@]}" "$pg_bin/pg_ctl" -D "$pg_sock/data" -m immediate -w stop >/dev/null 2>&1 || true
}

pg_uri() { echo "postgresql://postgres@/$1?host=$pg_sock"; }

# psql on database $1 with no start-up file, quiet, stopping at the first error.
pg_psql() {
  local db=$1
  shift
  "$pg_bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$pg_sock" -U postgres -d "$db" "$@"
}
