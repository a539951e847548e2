# Helpers every benchmark script shares; a bench script sources it first
# thing. It brings in bench-pg-lib.sh (a throwaway PostgreSQL cluster) and
# sets an exit trap that runs the steps registered with at_exit, last first.
#
# Times are wall time read with `date +%s%N`, as these scripts always read
# it: each reading starts a process, which lands inside the measured span,
# so numbers stay comparable with earlier runs of the scripts.

# ---- what runs at exit, and the temporary folder

bench_exit_steps=()

# at_exit <function>: runs the function when the script exits.
at_exit() { bench_exit_steps+=("$1"); }

bench_on_exit() {
  local k
  for ((k = ${#bench_exit_steps[@]} - 1; k >= 0; k--)); do
    "${bench_exit_steps[k]}" || true
  done
}
trap bench_on_exit EXIT

# Sets work to a new temporary folder, removed at exit (after every step
# registered later, so a cluster in it stops first).
make_work_dir() {
  work=$(mktemp -d)
  at_exit remove_work_dir
}
remove_work_dir() { rm -rf "$work"; }

# Ends the script's background jobs and waits for them (an at_exit step).
stop_jobs() {
  local pids
  mapfile -t pids < <(jobs -p)
  if ((${#pids[@]} > 0)); then
    kill "${pids[@]}" 2>/dev/null || true
    wait 2>/dev/null || true
  fi
}

# need <program> <what to install>: exits unless the program is on PATH.
need() { command -v "$1" >/dev/null || { echo "needs $2" >&2; exit 1; }; }

# ---- timing

# now_us <variable>: sets the variable to the wall clock in microseconds.
now_us() {
  local ns
  ns=$(date +%s%N)
  printf -v "$1" '%s' "$((ns / 1000))"
}

# Runs the command once, its standard output dropped; sets elapsed_us to its
# wall time in microseconds.
time_once() {
  local s e
  now_us s
  "$@" >/dev/null
  now_us e
  elapsed_us=$((e - s))
}

# Runs the command with its output dropped and its failure ignored, for
# commands whose exit status is not the point (a wait that times out).
quietly() { "$@" >/dev/null 2>&1 || true; }

# The median of microsecond counts, one a line on standard input, in ms with
# two decimals (or as many as $1).
# shellcheck disable=SC2120 # most callers take the two decimals
median_us() {
  sort -n | awk -v format="%.${1:-2}f" '{ v[NR] = $1 } END { printf format, v[int((NR + 1) / 2)] / 1000 }'
}

# The median wall time of $reps runs of the command, in ms with two decimals.
median_ms() {
  local k times=()
  for ((k = 0; k < ${reps:?set reps, the runs per case}; k++)); do
    time_once "$@"
    times+=("$elapsed_us")
  done
  printf '%s\n' "${times[@]}" | median_us
}

# ---- printing

# a / b, rounded to two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# side_by_side [-r] <format> <label> <a> <b> [more...]: one line of a table
# that sets two times side by side, printed with the format from the label,
# a, b, their ratio a/b (b/a with -r) and any further fields.
side_by_side() {
  local flip=0 format label a b q
  if [ "$1" = -r ]; then
    flip=1
    shift
  fi
  format=$1 label=$2 a=$3 b=$4
  shift 4
  if ((flip)); then q=$(ratio "$b" "$a"); else q=$(ratio "$a" "$b"); fi
  # shellcheck disable=SC2059 # the format is the calling script's own
  printf "$format" "$label" "$a" "$b" "$q" "$@"
}

# The time now as the programs write it (UTC, nanoseconds).
iso_now() { date -u +%Y-%m-%dT%H:%M:%S.%NZ; }

# ---- SQL scripts on a SQLite file

# run_sql <db>: runs the SQL script on standard input against the file, with
# the sqlite3 shell when installed (have_sqlite3=1), else with Python's
# sqlite3 module (which prints nothing). need_sql exits when neither is there.
if command -v sqlite3 >/dev/null; then have_sqlite3=1; else have_sqlite3=0; fi
run_sql() {
  if ((have_sqlite3)); then
    sqlite3 -bail "$1"
  else
    python3 -c 'import sqlite3, sys; c = sqlite3.connect(sys.argv[1]); c.executescript(sys.stdin.read()); c.close()' "$1"
  fi
}
need_sql() {
  ((have_sqlite3)) || command -v python3 >/dev/null ||
    { echo "needs the sqlite3 shell (apt-get install sqlite3) or python3" >&2; exit 1; }
}

# shellcheck source=bench-pg-lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/bench-pg-lib.sh"
