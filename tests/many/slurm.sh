#!/usr/bin/env bash
# The Slurm array example, run here with the task number set by hand: over every task of
# an array, each directory of the list is run exactly once, whatever the number a task
# takes or the list's form (NUL-separated or a name a line), and a task run again alone
# takes the same slice.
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

# One case: runs the tasks 0 to K-1 of an array over LIST, PER directories a task (K
# enough for all), and checks the directories noted, each task's job log and its status.
array_case() {  # array_case LIST PER
  local list=$1 per=$2 task count status
  count=$(((20 + per - 1) / per))
  rm -rf noted fluxcombiner-logs
  for ((task = 0; task < count; task++)); do
    status=0
    env SLURM_ARRAY_TASK_ID=$task bash "$array" "$list" "$per" >"task-$task.out" 2>&1 ||
      status=$?
    check "$list, $per a task: task $task succeeds" test "$status" = 0
    check "$list, $per a task: task $task notes its status" \
      same_text $'0\n' "fluxcombiner-logs/task-$task.status"
  done
  touch noted
  check "$list, $per a task: each directory runs exactly once" same_list expected <(sort -z noted)
  check "$list, $per a task: the tasks' logs note each run once" \
    test "$(cat fluxcombiner-logs/task-*.logs/*.status | grep -c -x 0)" = 20
}
array_case dirs.list 20
array_case dirs.list 6
check "a task says which directories it takes" \
  same_text $'task 3: directories 19 to 20 of 20\n' task-3.out
array_case dirs.lines 6
array_case dirs.list 1

# One task run again alone takes the same slice: the list and its number decide it.
rm -rf noted
status=0
env SLURM_ARRAY_TASK_ID=2 bash "$array" dirs.list 6 >again.out 2>&1 || status=$?
check "task 2 run again alone: status 0" test "$status" = 0
check "... it runs directories 13 to 18, as before" \
  same_list <(for d in "${listed[@]:12:6}"; do [[ $d == /* ]] || d=$work/$d; printf '%s\0' "$d"; done | sort -z) \
  <(sort -z noted)
check "... and says so" same_text $'task 2: directories 13 to 18 of 20\n' again.out

# A task past the end of the list has nothing to do.
status=0
env SLURM_ARRAY_TASK_ID=7 bash "$array" dirs.list 6 >past.out 2>&1 || status=$?
check "a task past the list: status 0" test "$status" = 0
check "... with a message" \
  same_text $'task 7: no directories in its slice (entries 43 to 48 of 20)\n' past.out

# A failed run: the task's status file says so, as sacct would without accounting.
mkdir runs/broken
printf '%s\n' runs/broken >broken.lines
status=0
env SLURM_ARRAY_TASK_ID=0 FLUXCOMBINER=/bin/false bash "$array" broken.lines 5 >broken.out 2>&1 ||
  status=$?
check "a task whose run fails: status 1" test "$status" = 1
check "... its status file" same_text $'1\n' fluxcombiner-logs/task-0.status

# Refused: a PER that is not a whole number, a task number that is not one.
status=0
env SLURM_ARRAY_TASK_ID=0 bash "$array" dirs.list 0 >out 2>&1 || status=$?
check "PER 0 is refused" test "$status" = 2
check "... with a message" same_text $'PER must be a whole number from 1, not \'0\'\n' out
status=0
env SLURM_ARRAY_TASK_ID=x bash "$array" dirs.list 5 >out 2>&1 || status=$?
check "a task number that is not one is refused" test "$status" = 2
finish
