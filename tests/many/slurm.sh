#!/usr/bin/env bash
# The Slurm array example, run here with the task variables set by hand: over every task
# of an array, each directory of the list is run exactly once, whatever the number of
# tasks, the list's form (NUL-separated or a name a line) or the array's numbering.
# Also checks the syntax of the shipped script.
# Usage: slurm.sh TOOL FLUXCOMBINER-MANY ARRAY-SCRIPT
source "$(dirname "$0")/common.sh"
array=${paths[2]}

check "the array script parses (bash -n)" bash -n "$array"

# fluxcombiner-many is found on PATH, as on a compute node; the tool is a stand-in that
# notes the directory it runs in (one write per run, so runs at once do not mix).
mkdir bin
ln -s "$many" bin/fluxcombiner-many
cat >bin/note-directory <<EOF
#!/bin/sh
printf '%s\\0' "\$PWD" >>"$work/noted"
EOF
chmod +x bin/note-directory
export PATH=$work/bin:$PATH FLUXCOMBINER=$work/bin/note-directory

# 20 directories, names with blanks, quotes and a leading dash among them.
mkdir runs
listed=()
for ((i = 1; i <= 20; i++)); do
  case $((i % 4)) in
    0) d="runs/dir $i" ;;
    1) d="runs/it's $i" ;;
    2) d="runs/-dash $i" ;;
    3) d="$work/runs/\"q\" $i" ;;
  esac
  mkdir -- "$d"
  listed+=("$d")
done
printf '%s\0' "${listed[@]}" >dirs.list
printf '%s\n' "${listed[@]}" >dirs.lines
# What every run should note, sorted.
for d in "${listed[@]}"; do
  [[ $d == /* ]] || d=$work/$d
  printf '%s\0' "$d"
done | sort -z >expected

# One case: runs every task of an array of COUNT tasks numbered from MIN in steps of
# STEP over LIST, and checks the directories noted and each task's job log.
array_case() {  # array_case LIST COUNT MIN STEP
  local list=$1 count=$2 min=$3 step=$4 task id status
  rm -rf noted fluxcombiner-logs
  for ((task = 0; task < count; task++)); do
    id=$((min + task * step))
    status=0
    env SLURM_ARRAY_TASK_ID=$id SLURM_ARRAY_TASK_COUNT=$count SLURM_ARRAY_TASK_MIN=$min \
      SLURM_ARRAY_TASK_MAX=$((min + (count - 1) * step)) SLURM_ARRAY_TASK_STEP=$step \
      bash "$array" "$list" >"task-$task.out" 2>&1 || status=$?
    check "$list, $count tasks: task $task succeeds" test "$status" = 0
  done
  touch noted
  check "$list, $count tasks from $min by $step: each directory runs exactly once" \
    same_list expected <(sort -z noted)
  check "$list, $count tasks: the tasks' logs note each run once" \
    test "$(cat fluxcombiner-logs/task-*.logs/*.status | grep -c -x 0)" = 20
}
array_case dirs.list 1 0 1
array_case dirs.list 6 0 1
check "a task says which directories it takes" \
  same_text $'task 5 of 6: directories 17 to 20 of 20\n' task-5.out
array_case dirs.lines 6 0 1
array_case dirs.list 25 0 1  # more tasks than directories: some have none
check "a task of an empty slice says so" \
  same_text $'task 0 of 25: no directories in its slice of 20\n' task-0.out
array_case dirs.list 3 10 10  # --array=10-30:10

# Task numbers that do not belong to the array are refused.
status=0
env SLURM_ARRAY_TASK_ID=5 SLURM_ARRAY_TASK_COUNT=3 SLURM_ARRAY_TASK_MIN=0 \
  bash "$array" dirs.list >out 2>&1 || status=$?
check "a task number outside the array is refused" test "$status" = 2
check "... with a message" \
  same_text $'task 5 does not belong to an array of 3 tasks from 0 in steps of 1\n' out
finish
