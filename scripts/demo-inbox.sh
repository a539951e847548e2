#!/usr/bin/env bash
# A walkthrough of the inbox program against a throw-away database.
# Usage: scripts/demo-inbox.sh path/to/inbox
set -euo pipefail

if [ $# -ne 1 ] || [ ! -x "$1" ]; then
  echo "usage: $0 path/to/inbox" >&2
  exit 2
fi
INBOX="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

# Prints the command, runs it, prints its output and keeps it in $OUT.
run() {
  local line="$ inbox" arg
  for arg in "$@"; do
    if [[ "$arg" =~ ^[A-Za-z0-9_./:=,-]+$ ]]; then
      line+=" $arg"
    else
      line+=" '${arg//\'/\'\\\'\'}'"
    fi
  done
  printf '%s\n' "$line"
  OUT="$("$INBOX" "$@")"
  printf '%s\n\n' "$OUT"
}

DB=(--db demo.db)

run "${DB[@]}" init

# The leader sends a thread to worker-a.
run "${DB[@]}" send --from leader --to worker-a --subject "Add retry policy" \
  --summary "Retry read timeouts" --body "Cover the HTTP client." --run run_demo --task T1
THREAD="${OUT##* }"

# The worker discovers, claims and starts the work.
run "${DB[@]}" fetch --agent worker-a
run "${DB[@]}" claim --agent worker-a --thread "$THREAD" --lease-seconds 600
run "${DB[@]}" update --agent worker-a --thread "$THREAD" --status in_progress --summary "Reading the client"

# It blocks on a question; the leader answers.
run "${DB[@]}" update --agent worker-a --thread "$THREAD" --status blocked \
  --summary "Need a retry limit" --payload-json '{"question":"How many retries?"}'
run "${DB[@]}" reply --from leader --to worker-a --thread "$THREAD" --summary "Three retries" \
  --payload-json '{"retries":3}'
run "${DB[@]}" --agent worker-a wait-reply --thread "$THREAD" --timeout-seconds 5
CURSOR="${OUT##* }"  # the answer's event id: resume from here

# The worker finishes with an artifact.
run "${DB[@]}" done --agent worker-a --thread "$THREAD" --summary "Retry policy added" \
  --artifact patches/retry.diff --artifact-kind diff

# The leader inspects the outcome.
run "${DB[@]}" list --created-by leader
run "${DB[@]}" show --thread "$THREAD"
run "${DB[@]}" watch --after-event "$CURSOR" --status done --timeout-seconds 5
run "${DB[@]}" --json wait-reply --thread "$THREAD" --after-event "$CURSOR" --timeout-seconds 5
