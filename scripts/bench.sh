#!/usr/bin/env bash
# Times whole commands, as agents run them: one process start, one open with
# its schema pass, one transaction. Prints, per command, the mean wall time of
# N calls in a row ("ms/call"); /bin/true's line is the cost of a process
# start alone. Usage: scripts/bench.sh <bin-dir> [N]
set -euo pipefail
source "$(dirname "$0")/bench-lib.sh"
bin=$(cd "${1:-build/bin}" && pwd)
n=${2:-200}
make_work_dir
db="$work/coord.db"

calls() {  # the command n times, with the call number appended
  local i
  for ((i = 0; i < n; i++)); do "$@" "$i" >/dev/null || true; done
}
per_call() {  # label, then the command; runs it n times and prints the mean
  local label=$1
  shift
  time_once calls "$@"
  printf '%-44s %8.2f ms/call (%d calls)\n' "$label" "$(echo "$elapsed_us / $n / 1000" | bc -l)" "$n"
}

"$bin/dirigo" --db "$db" run init --run bench --goal "benchmark" >/dev/null
add_task() { "$bin/dirigo" --db "$db" task add --run bench --task "t$1" --title "task $1"; }
ready() { "$bin/dirigo" --db "$db" ready --run bench --limit 5; }
show() { "$bin/dirigo" --db "$db" run show --run bench; }
help() { "$bin/dirigo" --help; }

baseline() { /bin/true; }
per_call "/bin/true (process start baseline)" baseline
per_call "dirigo --help (no database)" help
per_call "dirigo task add (run grows to $n tasks)" add_task
per_call "dirigo ready --limit 5 ($n tasks)" ready
per_call "dirigo run show ($n tasks)" show
send() { "$bin/inbox" --db "$db" send --from leader --to worker --subject "thread $1"; }
fetch() { "$bin/inbox" --db "$db" fetch --agent worker --limit 5; }
per_call "inbox send (new thread)" send
per_call "inbox fetch --limit 5 ($n threads)" fetch
kb="$work/kb.db"
git init -q "$work/repo"
"$bin/lorekeep" init --db "$kb" >/dev/null
lk_add() { "$bin/lorekeep" add --db "$kb" --repo "$work/repo" --kind term --key "k$1" --summary "entry $1"; }
lk_search() { "$bin/lorekeep" search --db "$kb" --query "entry 1"; }
per_call "lorekeep add" lk_add
per_call "lorekeep search ($n entries)" lk_search
