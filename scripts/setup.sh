#!/usr/bin/env bash
# Installs the Debian packages the build and tests need (Node.js runs the MCP
# clients of the end-to-end tests), only when one is missing.
# "setup.sh tests" adds chromium, which the dashboard's browser tests drive
# headless (scripts/setup-tests.sh asks for it); "setup.sh fuzz" adds clang with its libFuzzer for `make fuzz`; "setup.sh
# bench" adds the sqlite3 shell, valgrind, bc, strace and pgbouncer for `make bench`; "setup.sh format" adds
# clang-format for `make check-format`.
set -euo pipefail
pkgs=(g++ cmake ninja-build git libsqlite3-dev nlohmann-json3-dev libssl-dev libicu-dev libgtest-dev man-db nodejs libpq-dev postgresql libboost-dev libgraphviz-dev)
[ "${1:-}" = tests ] && pkgs+=(chromium)
[ "${1:-}" = fuzz ] && pkgs+=(clang libclang-rt-dev)
[ "${1:-}" = bench ] && pkgs+=(sqlite3 valgrind bc strace pgbouncer)
[ "${1:-}" = format ] && pkgs+=(clang-format)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Debian packages npm apart from nodejs; other builds of nodejs include it.
command -v npm >/dev/null || missing+=(npm)
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
