#!/usr/bin/env bash
# A walkthrough of a leader's run on a temporary database: every command is
# printed with "$ " before its output. Usage: scripts/demo.sh <bin-dir>
set -euo pipefail
bin=$(cd "${1:-build/bin}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

show() {
  printf '$ %s\n' "$*"
  "$@" || printf '(exit %d)\n' "$?"
  echo
}

dirigo() { "$bin/dirigo" --db "$work/coord.db" "$@"; }
inbox() { "$bin/inbox" --db "$work/coord.db" "$@"; }

echo "== dirigo: a run, its tasks and their dependencies =="
show dirigo run init --run blog_mvp_001 --goal "Build blog MVP" --summary "Public blog plus admin CRUD"
show dirigo task add --run blog_mvp_001 --task backend --title "Implement backend" --default-to backend-worker --priority high
printf '# Frontend\nRender the post list.\n' > frontend.md
show dirigo task add --run blog_mvp_001 --task frontend --title "Build frontend" --spec-file frontend.md --required-check lint --required-check test
show dirigo task add --run blog_mvp_001 --task docs --title "Write docs" --priority low
show dirigo dep add --run blog_mvp_001 --task frontend --depends-on backend
show dirigo ready --run blog_mvp_001
show dirigo run show --run blog_mvp_001
show dirigo --json run show --run blog_mvp_001
echo "== dispatch: a code task gets a git worktree, an analysis task only a thread =="
git init -q -b main repo
git -C repo -c user.email=demo@example.com -c user.name=demo commit -q --allow-empty -m "initial"
show dirigo dispatch --run blog_mvp_001 --task backend --execution-mode code --repo-path repo --body "Build the posts API."
show dirigo dispatch --run blog_mvp_001 --task docs --execution-mode analysis --to docs-worker --body "Outline the docs."
show git -C repo worktree list
echo "== a worker claims, reports and finishes through inbox =="
show inbox fetch --agent backend-worker
backend_thread=$("$bin/inbox" --db "$work/coord.db" fetch --agent backend-worker | cut -f1)
show inbox claim --agent backend-worker --thread "$backend_thread"
show dirigo reconcile --run blog_mvp_001
show inbox update --agent backend-worker --thread "$backend_thread" --status in_progress --summary "Routes drafted"
show inbox done --agent backend-worker --thread "$backend_thread" --summary "API merged on the attempt branch"
echo "== status reconciles: backend is done, frontend is released =="
show dirigo status --run blog_mvp_001
show dirigo ready --run blog_mvp_001
echo "== a blocked worker is answered =="
docs_thread=$("$bin/inbox" --db "$work/coord.db" fetch --agent docs-worker | cut -f1)
show inbox claim --agent docs-worker --thread "$docs_thread"
show inbox update --agent docs-worker --thread "$docs_thread" --status blocked --summary "Which audience: users or admins?"
show dirigo wait --run blog_mvp_001 --for task_blocked --timeout-seconds 5
show dirigo blocked --run blog_mvp_001
show dirigo answer --run blog_mvp_001 --task docs --body "Users first; admin docs later."
show inbox update --agent docs-worker --thread "$docs_thread" --status in_progress --summary "Writing user docs"
show inbox done --agent docs-worker --thread "$docs_thread" --summary "User docs written"
echo "== a failed code task is retried in a fresh worktree =="
show dirigo dispatch --run blog_mvp_001 --task frontend --execution-mode code --repo-path repo --to frontend-worker --body "Render the post list."
frontend_thread=$("$bin/inbox" --db "$work/coord.db" fetch --agent frontend-worker | cut -f1)
show inbox claim --agent frontend-worker --thread "$frontend_thread"
show inbox fail --agent frontend-worker --thread "$frontend_thread" --summary "Build broke on a missing dependency"
show dirigo reconcile --run blog_mvp_001
show dirigo retry --run blog_mvp_001 --task frontend --to frontend-worker --body "The dependency is installed now; try again."
frontend_thread=$("$bin/inbox" --db "$work/coord.db" fetch --agent frontend-worker | cut -f1)
show inbox claim --agent frontend-worker --thread "$frontend_thread"
show inbox done --agent frontend-worker --thread "$frontend_thread" --summary "Post list renders"
echo "== the verification gate: frontend waits for lint and test =="
show dirigo status --run blog_mvp_001
show dirigo verify record --run blog_mvp_001 --task frontend --check lint --status passed --summary "lint clean"
show dirigo verify status --run blog_mvp_001 --task frontend
show dirigo verify record --run blog_mvp_001 --task frontend --check test --status passed --summary "tests green"
show dirigo status --run blog_mvp_001
echo "== cleanup removes the finished worktrees; a second pass finds nothing =="
show git -C repo worktree list
show dirigo cleanup --run blog_mvp_001 --all-completed
show git -C repo worktree list
show dirigo cleanup --run blog_mvp_001 --all-completed
echo "== failures carry stable codes and exit statuses =="
show dirigo dep add --run blog_mvp_001 --task docs --depends-on docs
show dirigo --json run show --run no_such_run
show dirigo task add --run blog_mvp_001 --task x
echo "== council: three reviewers review the plan, the findings are tallied and reported =="
show dirigo council start --run council_blog_001 --target "Review the blog MVP plan." --target-type text
review() {
  local role=$1 output=$2 thread
  thread=$("$bin/inbox" --db "$work/coord.db" fetch --agent "$role" | cut -f1)
  inbox claim --agent "$role" --thread "$thread" >/dev/null
  show inbox done --agent "$role" --thread "$thread" --summary "review finished" --payload-json "$output"
}
finding() { printf '{"title":"%s","proposal":"%s","rationale":"%s","confidence":"%s","tags":%s}' "$@"; }
review architecture-reviewer "{\"reviewer_role\":\"architecture-reviewer\",\"findings\":[$(finding "Cache" "Add a caching layer for the API" "Reads dominate" high '["api"]'),$(finding "Storage" "Split the storage module" "Two concerns share one file" medium '[]')]}"
review implementation-reviewer "{\"reviewer_role\":\"implementation-reviewer\",\"findings\":[$(finding "Caching" "add caching to the API layer" "" medium '["perf"]'),$(finding "Retries" "Add retries to the client" "The network is flaky" high '[]')]}"
review risk-reviewer "{\"reviewer_role\":\"risk-reviewer\",\"findings\":[$(finding "API cache" "API caching layer" "" low '[]'),$(finding "Retries" "add retries for the client" "" medium '["ops"]')]}"
show dirigo council wait --run council_blog_001 --timeout-seconds 10
show dirigo council tally --run council_blog_001
show dirigo council report --run council_blog_001 --show all
show ls .dirigo/reports

for extra in demo-inbox.sh demo-lorekeep.sh; do
  if [ -f "$here/$extra" ]; then
    echo
    name=${extra#demo-}
    bash "$here/$extra" "$bin/${name%.sh}"
  fi
done
