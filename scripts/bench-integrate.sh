#!/usr/bin/env bash
# Integration cost: `dirigo integrate` of a run of 100 done code tasks (each
# one small commit on its attempt branch) against a shell loop doing the same
# `git merge --no-ff` calls in a worktree; and a code dispatch in a run with
# an integration branch against one without. Each line: the two medians in
# ms and their ratio (dirigo over the shell loop; with over without).
# Usage: scripts/bench-integrate.sh <bin-dir> [tasks] [runs-per-case]
set -euo pipefail
source "$(dirname "$0")/bench-lib.sh"
bin=$(cd "${1:-build/bin}" && pwd)
tasks=${2:-100}
reps=${3:-3}
make_work_dir
need sqlite3 "the sqlite3 shell (apt-get install sqlite3)"

repo="$work/repo"
git init -q -b main "$repo"
git -C "$repo" config user.email bench@example.com
git -C "$repo" config user.name bench
for d in $(seq 1 20); do
  mkdir -p "$repo/src$d"
  for f in $(seq 1 50); do echo "file $d $f" >"$repo/src$d/f$f.txt"; done
done
git -C "$repo" add . && git -C "$repo" commit -qm base
db="$work/coord.db"
d() { "$bin/dirigo" --db "$db" "$@"; }
i() { "$bin/inbox" --db "$db" "$@"; }

d run init --run r --goal bench >/dev/null
for n in $(seq 1 "$tasks"); do
  d task add --run r --task "t$n" --title "task $n" --default-to w >/dev/null
  thread=$(d --json dispatch --run r --task "t$n" --execution-mode code --repo-path "$repo" --base-ref main |
    sed -n 's/.*"thread_id": "\(thr_[0-9a-f]*\)".*/\1/p' | head -1)
  wt="$repo/.dirigo/worktrees/r/t$n/attempt-1"
  echo "change $n" >"$wt/src$(((n % 20) + 1))/new$n.txt"
  git -C "$wt" add -A && git -C "$wt" commit -qm "work $n"
  i claim --agent w --thread "$thread" >/dev/null
  i done --agent w --thread "$thread" --summary done >/dev/null
done
d reconcile --run r >/dev/null

# Forgets every integration, so the next integrate merges all tasks again.
forget() {
  git -C "$repo" update-ref -d refs/heads/dirigo/r/integration 2>/dev/null || true
  sqlite3 "$db" "DELETE FROM run_integrations; DELETE FROM attempt_integrations WHERE status <> '';"
}
integrate_all() { forget; d integrate --run r >/dev/null; }

# The same merges by hand: a worktree on a fresh branch at the base, one
# `git merge --no-ff` per attempt branch in dependency (here: creation) order.
shell_loop() {
  local wt="$work/by-hand"
  git -C "$repo" worktree remove --force "$wt" 2>/dev/null || true
  git -C "$repo" branch -D by-hand >/dev/null 2>&1 || true
  git -C "$repo" worktree add -q -b by-hand "$wt" main
  for n in $(seq 1 "$tasks"); do
    git -C "$wt" merge -q --no-ff -m "Integrate t$n" "dirigo/r/t$n/attempt-1"
  done
}

ms_integrate=$(median_ms integrate_all)
ms_shell=$(median_ms shell_loop)
merges=$(git -C "$repo" rev-list --first-parent --count main..dirigo/r/integration)
echo "integrate $tasks tasks ($merges merge commits): dirigo integrate $ms_integrate ms, shell loop of git merge --no-ff $ms_shell ms, ratio $(ratio "$ms_integrate" "$ms_shell")x"

# Code dispatch without and with an integration branch: a fresh task each
# time, timed alone (the worktree is made in both).
dispatch_ms() {
  local run=$1 times=() k
  for ((k = 0; k < reps * 3; k++)); do
    d task add --run "$run" --task "x$k" --title "x $k" --default-to w >/dev/null
    time_once d dispatch --run "$run" --task "x$k" --execution-mode code --repo-path "$repo"
    times+=("$elapsed_us")
  done
  printf '%s\n' "${times[@]}" | median_us
}
d run init --run plain --goal bench >/dev/null
ms_plain=$(dispatch_ms plain)
ms_flow=$(dispatch_ms r)
echo "code dispatch: without integration $ms_plain ms, in a run with an integration branch $ms_flow ms, ratio $(ratio "$ms_flow" "$ms_plain")x"
