#!/usr/bin/env bash
# Installs the npm packages the end-to-end tests use (the MCP SDK clients),
# exactly as tests/mcp/package-lock.json pins them; does nothing when they are
# already installed from the same lock file.
set -euo pipefail
cd "$(dirname "$0")/../tests/mcp"
stamp=node_modules/.installed-from-lock
if [ -f "$stamp" ] && cmp -s package-lock.json "$stamp"; then exit 0; fi
npm ci --no-audit --no-fund --loglevel=error
cp package-lock.json "$stamp"
