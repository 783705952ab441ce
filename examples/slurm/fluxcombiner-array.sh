#!/usr/bin/env bash
# A Slurm array job: task k of K combines the k-th of K equal slices of a list of working
# directories, with fluxcombiner-many on the processors Slurm gave the task.
#
#   find /data/survey -name fluxcombiner.in -printf '%h\0' >survey.list
#   sbatch --array=0-99 fluxcombiner-array.sh survey.list [LOGROOT]
#
# LIST holds directory names separated by NUL bytes (as find -print0 writes them) or,
# when it holds no NUL byte, one a line; empty entries are skipped, and relative names are
# taken from the directory sbatch was called in. LOGROOT (default: fluxcombiner-logs beside
# the list) receives each task's task-k.joblog and task-k.logs/. fluxcombiner-many (which
# runs the tool in its own process, on as many threads as the task has processors) must
# be on PATH on the compute nodes, the list and the directories on a shared file system.
# Task numbers must run evenly, as --array=0-99 or --array=1-99:2 do.
#
#SBATCH --job-name=fluxcombiner
#SBATCH --cpus-per-task=8
#SBATCH --time=01:00:00
#SBATCH --output=fluxcombiner-%A_%a.out
set -euo pipefail

list=${1:?usage: sbatch --array=0-K $0 LIST [LOGROOT]}
logroot=${2:-$(dirname -- "$list")/fluxcombiner-logs}
id=${SLURM_ARRAY_TASK_ID:?not a Slurm array task: SLURM_ARRAY_TASK_ID is not set}
min=${SLURM_ARRAY_TASK_MIN:-0}
step=${SLURM_ARRAY_TASK_STEP:-1}
count=${SLURM_ARRAY_TASK_COUNT:-$(((${SLURM_ARRAY_TASK_MAX:?} - min) / step + 1))}
if (((id - min) % step != 0 || id < min || (id - min) / step >= count)); then
  echo "task $id does not belong to an array of $count tasks from $min in steps of $step" >&2
  exit 2
fi
task=$(((id - min) / step))

if [[ $(tr -dc '\0' <"$list" | head -c 1 | wc -c) -gt 0 ]]; then
  mapfile -d '' -t all <"$list"
else
  mapfile -t all <"$list"
fi
# Empty entries (blank lines) name no directory.
entries=()
for d in "${all[@]}"; do [[ -z $d ]] || entries+=("$d"); done
all=("${entries[@]}")
# Task k takes entries [k*n/K, (k+1)*n/K): every entry falls into exactly one slice, and
# the slices differ in size by one at most.
n=${#all[@]}
first=$((task * n / count))
end=$(((task + 1) * n / count))
slice=("${all[@]:first:end-first}")
if ((${#slice[@]} == 0)); then
  echo "task $task of $count: no directories in its slice of $n"
  exit 0
fi
echo "task $task of $count: directories $((first + 1)) to $end of $n"
mkdir -p -- "$logroot"
# fluxcombiner-many runs as many at once as the processors Slurm bound the task to; on a
# terminal-less node it draws no progress line.
exec fluxcombiner-many --joblog "$logroot/task-$task.joblog" -- "${slice[@]}"
