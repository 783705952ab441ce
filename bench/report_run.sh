#!/usr/bin/env bash
# fluxcombiner-report at full capacity, as a ratio to the tool's own run in the same
# working directory: the text report, and the text report with the SVG picture.
# Usage: bench/report_run.sh [runs per program, default 200]
#
# Builds the bench configuration, writes the three full-capacity working directories of
# bench/whole_run.sh (2068 and 2068 points; the second spectrum ascending on an offset
# grid, shuffled, and falling but for one swapped pair), runs the tool once in each so
# that the report compares a result that exists, then times the tool, the report and the
# report with --svg over alternating runs (whole processes, medians); then the instructions
# of one run of each, counted by callgrind when valgrind is there.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-200}

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
tool=$PWD/build/bench/app/fluxcombiner
report=$PWD/build/bench/app/fluxcombiner-report

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/bench/bench/make_workloads "$work"

instructions() {  # instructions of one run of the command $2... in directory $1
  local dir=$1
  shift
  (cd "$dir" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null) |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

for workload in ascending shuffled worst; do
  dir=$work/$workload
  (cd "$dir" && "$tool" >/dev/null)
  echo "== $workload ($runs alternating runs each)"
  build/bench/bench/time_runs "$runs" "$dir" "$tool" -- "$report" -- "$report" --svg "$work/plot.svg"
  if command -v valgrind >/dev/null 2>&1; then
    echo "  instructions: fluxcombiner $(instructions "$dir" "$tool")," \
      "report $(instructions "$dir" "$report")," \
      "report --svg $(instructions "$dir" "$report" --svg "$work/plot.svg")"
  fi
done
