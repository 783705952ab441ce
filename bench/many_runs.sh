#!/usr/bin/env bash
# Many working directories: fluxcombiner-many at 1, 2, 4, ... jobs up to every processor,
# against a plain shell loop running the same directories one after another.
# Usage: bench/many_runs.sh [directories, default 5000]
#
# Builds the bench configuration and writes the directories, each a full-capacity run
# (2068 and 2068 points; the three workloads of make_workloads in turn). Every pass runs
# every directory once, after the results of the pass before are removed. For each pass
# it prints the wall time, runs per second, the speed-up over the loop, the efficiency
# (speed-up per job), the processor time of the whole process tree per run, and how much
# of the machine's processor time was busy, waiting for I/O and stolen by the host (from
# /proc/stat, other users included). The passes are
# the loop, fluxcombiner-many as it is (groups of directories per job of parallel), and
# fluxcombiner-many --per-job 1 (one job of parallel per directory). Then the same with
# /bin/true in place of the tool, which leaves only the cost of starting runs: the loop's
# fork and exec, and parallel's own work per job; and, when strace is there, the system
# calls per run of the tool alone, the loop and fluxcombiner-many.
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-5000}

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
tool=$PWD/build/bench/app/fluxcombiner
many=$PWD/app/fluxcombiner-many
cores=$(nproc)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/bench/bench/make_workloads "$work/kinds"
kinds=(ascending shuffled worst)
dirs=()
for ((i = 0; i < count; i++)); do
  printf -v d 'runs/%05d' "$i"
  mkdir -p "$work/$d"
  cp "$work/kinds/${kinds[i % 3]}"/* "$work/$d/"
  dirs+=("$d")
done
cd "$work"

ticks() {  # busy, waiting for I/O, stolen by the host, and all ticks of all processors so far
  local _ user nice system idle iowait irq softirq steal
  read -r _ user nice system idle iowait irq softirq steal _ </proc/stat
  echo "$((user + nice + system + irq + softirq + steal)) $iowait $steal" \
    "$((user + nice + system + idle + iowait + irq + softirq + steal))"
}
loop() {  # loop PROGRAM: every directory, one after another
  local d
  for d in "${dirs[@]}"; do (cd "$d" && exec "$1") </dev/null >/dev/null 2>&1; done
}
many_pass() {  # many_pass PROGRAM JOBS [OPTION...]
  FLUXCOMBINER=$1 "$many" -j "$2" "${@:3}" --joblog "$work/batch.joblog" -- "${dirs[@]}" >/dev/null
}
# measure COMMAND...: runs a pass, leaves "wall cpu busy% iowait% steal%" in $result
measure() {
  rm -f runs/*/result.dat
  local before after t
  before=$(ticks)
  TIMEFORMAT='%R %U %S'
  t=$({ time "$@"; } 2>&1)
  after=$(ticks)
  read -r wall user sys <<<"$t"
  read -r b0 w0 s0 t0 <<<"$before"
  read -r b1 w1 s1 t1 <<<"$after"
  local all=$((t1 - t0))
  result="$wall $(echo "$user + $sys" | bc -l)"
  result+=" $(printf '%.0f %.1f %.1f' "$(echo "100 * ($b1 - $b0) / $all" | bc -l)" \
    "$(echo "100 * ($w1 - $w0) / $all" | bc -l)" "$(echo "100 * ($s1 - $s0) / $all" | bc -l)")"
  if [[ $1 != loop ]]; then
    [[ $2 == /bin/true || $(ls runs/*/result.dat | wc -l) == "$count" ]] || {
      echo "a pass left results missing" >&2
      exit 1
    }
  fi
}

job_counts=()
for ((j = 1; j < cores; j *= 2)); do job_counts+=("$j"); done
job_counts+=("$cores")

echo "== $count full-capacity directories; $cores processors online; load $(cut -d ' ' -f 1-3 /proc/loadavg)"
echo
echo "| runner | jobs | wall | runs/s | speed-up over the loop | efficiency | CPU per run | processors busy / iowait / stolen |"
echo "|---|---|---|---|---|---|---|---|"
row() {  # row RUNNER JOBS
  read -r wall cpu busy iowait steal <<<"$result"
  local rate speedup efficiency
  rate=$(echo "$count / $wall" | bc -l)
  speedup=$(echo "$loop_wall / $wall" | bc -l)
  efficiency=$(echo "100 * $speedup / $2" | bc -l)
  printf '| %s | %s | %.1f s | %.0f | %.2f | %.0f %% | %.2f ms | %s / %s / %s %% |\n' "$1" "$2" \
    "$wall" "$rate" "$speedup" "$efficiency" "$(echo "1000 * $cpu / $count" | bc -l)" \
    "$busy" "$iowait" "$steal"
}
measure loop "$tool"
loop_wall=${result%% *}
row "shell loop" 1
for j in "${job_counts[@]}"; do
  measure many_pass "$tool" "$j"
  row fluxcombiner-many "$j"
done
for j in 1 2 "$cores"; do
  measure many_pass "$tool" "$j" --per-job 1
  row "fluxcombiner-many --per-job 1" "$j"
done

echo
echo "Start-up only (/bin/true in place of the tool):"
echo
echo "| runner | jobs | wall | runs/s | CPU per run | processors busy / iowait / stolen |"
echo "|---|---|---|---|---|---|"
start_row() {
  read -r wall cpu busy iowait steal <<<"$result"
  printf '| %s | %s | %.1f s | %.0f | %.2f ms | %s / %s / %s %% |\n' "$1" "$2" "$wall" \
    "$(echo "$count / $wall" | bc -l)" "$(echo "1000 * $cpu / $count" | bc -l)" \
    "$busy" "$iowait" "$steal"
}
measure loop /bin/true
start_row "shell loop" 1
measure many_pass /bin/true 2
start_row fluxcombiner-many 2
for j in 1 "$cores"; do
  measure many_pass /bin/true "$j" --per-job 1
  start_row "fluxcombiner-many --per-job 1" "$j"
done

if command -v strace >/dev/null 2>&1; then
  sample=("${dirs[@]:0:200}")
  calls() {  # calls COMMAND...: the number of system calls of COMMAND and its children
    strace -f -c -o "$work/strace.out" "$@" </dev/null >/dev/null 2>&1 || true
    awk '$NF == "total" { print $4 }' "$work/strace.out"
  }
  tool_calls=$(cd "${dirs[0]}" && calls "$tool")
  loop_calls=$(calls bash -c 'for d; do (cd "$d" && exec "$0") </dev/null >/dev/null 2>&1; done' \
    "$tool" "${sample[@]}")
  many_calls=$(calls env FLUXCOMBINER="$tool" "$many" -j 2 --joblog "$work/s.joblog" -- "${sample[@]}")
  echo
  echo "System calls per run (strace -f -c over 200 runs): the tool alone $tool_calls," \
    "shell loop $((loop_calls / 200)), fluxcombiner-many $((many_calls / 200))"
fi
