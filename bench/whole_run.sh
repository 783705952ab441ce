#!/usr/bin/env bash
# The whole run at full capacity against the floor of the machine.
# Usage: bench/whole_run.sh [runs per program, default 300]
#
# Builds the bench configuration, writes three full-capacity working directories (the
# second spectrum ascending on an offset grid, shuffled, and falling but for one swapped
# pair), and for each times fluxcombiner against the floor program over alternating runs,
# printing medians, the ratio tool/floor and peak resident memory; then the instructions
# of one run of each, counted by callgrind when valgrind is there, and the tool's by group
# (bench/callgrind_groups.py).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-300}

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
tool=$PWD/build/bench/app/fluxcombiner
floor=$PWD/build/bench/bench/floor

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/bench/bench/make_workloads "$work"

instructions() {  # instructions of one run of $2 in directory $1, the profile in $3
  (cd "$1" && valgrind --tool=callgrind --callgrind-out-file="$3" "$2" 2>&1 >/dev/null) |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

for workload in ascending shuffled worst; do
  dir=$work/$workload
  # One run of the tool gives the result's size, which the floor writes too.
  (cd "$dir" && "$tool" >/dev/null)
  echo "size $(stat -c %s "$dir/result.dat")" >>"$dir/fluxcombiner.in"
  echo "== $workload ($runs alternating runs each)"
  build/bench/bench/time_runs "$runs" "$dir" "$floor" "$tool"
  if command -v valgrind >/dev/null 2>&1; then
    echo "  instructions: fluxcombiner $(instructions "$dir" "$tool" "$work/tool.cg")," \
      "floor $(instructions "$dir" "$floor" /dev/null)"
    /usr/bin/python3 bench/callgrind_groups.py "$work/tool.cg" .
  fi
done
