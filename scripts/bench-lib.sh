# Helpers the benchmark scripts share; source it after setting reps (the
# runs per measured case).

# The median wall time of reps runs of the command, in ms with two decimals.
median_ms() {
  local times=() s e
  for ((r = 0; r < reps; r++)); do
    s=$(date +%s%N)
    "$@" >/dev/null
    e=$(date +%s%N)
    times+=($(((e - s) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk -v n="$reps" 'NR == int((n + 1) / 2) { printf "%.2f", $1 / 1000 }'
}

# a / b with two decimals.
ratio() { echo "scale=2; $1 / $2" | bc; }
