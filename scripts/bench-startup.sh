#!/usr/bin/env bash
# Start-up cost in instructions (callgrind), as the program runs for an agent:
# `dirigo --help`, `inbox fetch` without --db from the directory that holds
# .agents/coord.db and (first bin-dir only) from four levels below it, so
# discovery walks up, and a `lorekeep search` read of one entry. Each line:
# the command and the instructions it ran (fewer is better), per bin-dir.
# Usage: scripts/bench-startup.sh <bin-dir> [<baseline-bin-dir>]
set -euo pipefail
source "$(dirname "$0")/bench-lib.sh"
need valgrind "valgrind (apt-get install valgrind)"
make_work_dir
mkdir -p "$work/repo/a/b/c/d"

instructions() {  # dir, then the command; prints the instruction count
  local dir=$1; shift
  (cd "$dir" && valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$@" >/dev/null 2>"$work/cg.err" || true)
  sed -n 's/^summary: //p' "$work/cg.out"
}

report() {  # bin-dir, then "walk" to add the discovery walk
  local bin; bin=$(cd "$1" && pwd)
  rm -rf "$work/repo/.agents"
  "$bin/inbox" --db "$work/repo/.agents/coord.db" init >/dev/null
  "$bin/inbox" --db "$work/repo/.agents/coord.db" send --from leader --to wa --subject s --body b >/dev/null
  printf '%-40s %12s\n' "dirigo --help" "$(instructions "$work" "$bin/dirigo" --help)"
  printf '%-40s %12s\n' "inbox fetch --agent wa (database here)" "$(instructions "$work/repo" "$bin/inbox" fetch --agent wa)"
  rm -f "$work/kb.db"
  git init -q "$work/lk-repo" 2>/dev/null || true
  "$bin/lorekeep" init --db "$work/kb.db" >/dev/null
  "$bin/lorekeep" add --db "$work/kb.db" --repo "$work/lk-repo" --kind term --key k1 --summary "entry one" >/dev/null
  printf '%-40s %12s\n' "lorekeep search --query entry" \
    "$(instructions "$work" "$bin/lorekeep" search --db "$work/kb.db" --query entry)"
  if [[ ${2:-} == walk ]]; then
    printf '%-40s %12s\n' "inbox fetch --agent wa (4 levels below)" \
      "$(instructions "$work/repo/a/b/c/d" "$bin/inbox" fetch --agent wa)"
  fi
}

echo "== $1"
report "$1" walk
if [[ $# -gt 1 ]]; then
  echo "== $2 (baseline)"
  report "$2"
fi
