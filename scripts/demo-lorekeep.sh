#!/usr/bin/env bash
# A walkthrough of lorekeep: builds a throw-away git repository and database,
# then prints every command (prefixed with "$ ") followed by its output.
# Usage: scripts/demo-lorekeep.sh path/to/lorekeep
set -euo pipefail

if [ $# -ne 1 ] || [ ! -x "$1" ]; then
  echo "usage: $0 path/to/lorekeep" >&2
  exit 2
fi
lorekeep_bin=$(cd "$(dirname -- "$1")" && pwd)/$(basename -- "$1")

work=$(mktemp -d "${TMPDIR:-/tmp}/lorekeep-demo.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
cd -- "$work"

# Prints one argument as a shell would need it typed.
shell_word() {
  if [[ $1 =~ ^[A-Za-z0-9_./:=@%+,-]+$ ]]; then
    printf ' %s' "$1"
  else
    printf " '%s'" "${1//\'/\'\\\'\'}"
  fi
}

# Prints the command as typed, then runs it with its output interleaved.
lk() {
  printf '$ lorekeep'
  for arg in "$@"; do shell_word "$arg"; done
  printf '\n'
  "$lorekeep_bin" "$@" 2>&1
  echo
}

quiet_git() { git -C repo "$@" >/dev/null; }

mkdir -p repo/app repo/docs/ai
quiet_git init -q -b main
quiet_git config user.name "Demo"
quiet_git config user.email "demo@example.com"
cat > repo/app/AuthRouter.java <<'JAVA'
class AuthRouter {
  Route route(Request r) { return session.check(r) ? Route.APP : Route.LOGIN; }
}
JAVA
cat > repo/app/Session.java <<'JAVA'
class Session { boolean check(Request r) { return r.cookie() != null; } }
JAVA
cat > repo/docs/ai/glossary.md <<'MD'
---
title: Demo glossary
---
# Glossary
Words the team uses when talking about this repository.

## Login Route
The route a request takes when its session cookie is missing or expired.
MD
quiet_git add -A
quiet_git commit -q -m "initial code and docs"

lk init --db kb.db
lk add --db kb.db --repo repo --kind term --key AuthRouter \
  --summary "Chooses the app or login route for each request" \
  --source-path app/AuthRouter.java --source-line 2 --status confirmed \
  --alias "auth router" --alias auth_gate --dep file:app/AuthRouter.java:hard
lk add --db kb.db --repo repo --kind danger --key session-null-cookie \
  --summary "A missing cookie counts as logged out; never cache check() results" \
  --status confirmed --dep file:app/Session.java --dep ticket:SEC-12:soft
lk ingest --db kb.db --repo repo
lk search --db kb.db --query "auth gate"
lk search --db kb.db --repo repo --query "login ROUTE"
lk list --db kb.db --status confirmed
lk repos --db kb.db
lk link --db kb.db --from-id 1 --to-id 2 --relation depends_on
lk events --db kb.db --id 1

echo "# A commit changes the session check that entry 2 depends on."
echo
cat > repo/app/Session.java <<'JAVA'
class Session { boolean check(Request r) { return r.cookie() != null && !r.expired(); } }
JAVA
quiet_git commit -q -a -m "expire sessions"

lk verify --db kb.db --repo repo
lk list --db kb.db --kind danger
lk events --db kb.db --repo repo --kind danger --key session-null-cookie
