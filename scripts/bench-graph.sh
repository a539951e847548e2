#!/usr/bin/env bash
# The dashboard's dependency graph: the first layout of a random 2,000-task
# DAG with Graphviz's dot (which must stay under 2 s), and drawing a
# 2,000-task graph whose layout is cached beside a 20-task one, with the
# large/small ratio.
# Usage: scripts/bench-graph.sh <bin-dir> [tasks] [draws-per-case]
set -euo pipefail
bin=$(cd "${1:-build/bin}" && pwd)
bench="$bin/../bench/graph_bench"
[ -x "$bench" ] || { echo "no $bench: build with tests on (the default)"; exit 1; }
"$bench" "${2:-2000}" "${3:-201}"
