#!/usr/bin/env bash
# Installs what the end-to-end tests use beyond the build: chromium for the
# dashboard's browser tests (scripts/setup.sh tests), and the npm packages of
# each test folder (the MCP SDK clients, puppeteer-core) exactly as its
# package-lock.json pins them; does nothing for a folder already installed
# from the same lock file.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/setup.sh" tests
for dir in mcp dashboard; do
  (
    cd "$here/../tests/$dir"
    stamp=node_modules/.installed-from-lock
    if [ -f "$stamp" ] && cmp -s package-lock.json "$stamp"; then exit 0; fi
    npm ci --no-audit --no-fund --loglevel=error
    cp package-lock.json "$stamp"
  )
done
