#!/usr/bin/env bash
# Runs a fuzz program twice from the same seed for the same number of executions, as CI's fuzz
# step does, and fails unless both runs keep the same inputs: CI judges a commit by such runs,
# and must judge it the same way each time. Usage: same_seed_same_inputs.sh PROGRAM RUNS SEEDS
set -euo pipefail
program=$1 runs=$2 seeds=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export OV_FUZZ_SCRATCH=$work/scratch
for run in 1 2; do
  mkdir "$work/corpus$run"
  "$program" "$work/corpus$run" "$seeds" -seed=1 -runs="$runs" -reload=0 -close_fd_mask=3 \
    -print_final_stats=1 >"$work/log$run" 2>&1
  grep '^#.*DONE' "$work/log$run" | sed 's/ exec\/s.*//'
  ls "$work/corpus$run" >"$work/inputs$run"
done
diff "$work/inputs1" "$work/inputs2"
echo "the same $(wc -l <"$work/inputs1") inputs kept by both runs"
