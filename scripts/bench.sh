#!/usr/bin/env bash
# Times whole commands, as agents run them: one process start, one open with
# its schema pass, one transaction. Usage: scripts/bench.sh <bin-dir> [N]
set -euo pipefail
bin=$(cd "${1:-build/bin}" && pwd)
n=${2:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
db="$work/coord.db"

per_call() {  # label, then the command; runs it n times and prints the mean
  local label=$1; shift
  local start end
  start=$(date +%s%N)
  for ((i = 0; i < n; i++)); do "$@" "$i" >/dev/null; done
  end=$(date +%s%N)
  printf '%-44s %8.2f ms/call (%d calls)\n' "$label" "$(echo "($end - $start) / $n / 1000000" | bc -l)" "$n"
}

"$bin/dirigo" --db "$db" run init --run bench --goal "benchmark" >/dev/null
add_task() { "$bin/dirigo" --db "$db" task add --run bench --task "t$1" --title "task $1"; }
ready() { "$bin/dirigo" --db "$db" ready --run bench --limit 5; }
show() { "$bin/dirigo" --db "$db" run show --run bench; }
help() { "$bin/dirigo" --help; }

per_call "dirigo --help (no database)" help
per_call "dirigo task add (run grows to $n tasks)" add_task
per_call "dirigo ready --limit 5 ($n tasks)" ready
per_call "dirigo run show ($n tasks)" show
if [ -x "$bin/inbox" ]; then
  inbox_list() { "$bin/inbox" --db "$db" list --agent worker; }
  per_call "inbox list" inbox_list
fi
