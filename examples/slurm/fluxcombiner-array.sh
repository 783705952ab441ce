#!/usr/bin/env bash
# A Slurm array job: task k combines the k-th slice of PER directories of a list of working
# directories (entries k*PER+1 to (k+1)*PER), with fluxcombiner-many on the processors
# Slurm gave the task. A task's slice depends on the list and its own number alone, so any
# task can be run again by itself (sbatch --array=68 ... after --array=0-99).
#
#   find /data/survey -name fluxcombiner.in -printf '%h\0' >survey.list
#   n=$(tr -cd '\0' <survey.list | wc -c)        # 50000 directories
#   sbatch --array=0-$(((n + 499) / 500 - 1)) fluxcombiner-array.sh survey.list 500
#
# Usage: fluxcombiner-array.sh LIST PER [LOGROOT]
# LIST holds directory names separated by NUL bytes (as find -print0 writes them) or,
# when it holds no NUL byte, one a line; empty entries are skipped, and relative names are
# taken from the directory sbatch was called in. LOGROOT (default: fluxcombiner-logs beside
# the list) receives each task's task-k.list (its slice), task-k.joblog, task-k.logs/ and,
# once fluxcombiner-many has ended, task-k.status (its exit status: 0 when every run
# succeeded); a task without that file did not finish. fluxcombiner-many (which runs the
# tool in its own process, on as many threads as the task has processors) must be on
# PATH on the compute nodes, the list and the directories on a shared file system.
#
#SBATCH --job-name=fluxcombiner
#SBATCH --cpus-per-task=8
#SBATCH --time=01:00:00
#SBATCH --output=fluxcombiner-%A_%a.out
set -euo pipefail

usage="usage: sbatch --array=0-K $0 LIST PER [LOGROOT]"
list=${1:?$usage}
per=${2:?$usage}
logroot=${3:-$(dirname -- "$list")/fluxcombiner-logs}
[[ $per =~ ^[1-9][0-9]{0,8}$ ]] || {
  echo "PER must be a whole number from 1, not '$per'" >&2
  exit 2
}
id=${SLURM_ARRAY_TASK_ID:?not a Slurm array task: SLURM_ARRAY_TASK_ID is not set}
[[ $id =~ ^[0-9]+$ ]] || {
  echo "SLURM_ARRAY_TASK_ID must be a task number, not '$id'" >&2
  exit 2
}

# The list's form: NUL-separated when it holds a NUL byte.
if [[ $(tr -dc '\0' <"$list" | head -c 1 | wc -c) -gt 0 ]]; then
  zero=(-z)
  many_zero=(-0)
else
  zero=()
  many_zero=()
fi
mkdir -p -- "$logroot"
first=$((id * per + 1))
end=$(((id + 1) * per))
# The slice: entries FIRST to END of the non-empty ones.
grep "${zero[@]}" -v -x -e '' -- "$list" | sed "${zero[@]}" -n -e "${first},${end}p" \
  >"$logroot/task-$id.list" || true
n=$(grep "${zero[@]}" -c -v -x -e '' -- "$list" || true)
rm -f -- "$logroot/task-$id.status"
if [[ ! -s $logroot/task-$id.list ]]; then
  echo "task $id: no directories in its slice (entries $first to $end of $n)"
  echo 0 >"$logroot/task-$id.status"
  exit 0
fi
echo "task $id: directories $first to $((end < n ? end : n)) of $n"
# fluxcombiner-many runs as many at once as the processors Slurm bound the task to; on a
# terminal-less node it draws no progress line.
status=0
fluxcombiner-many --joblog "$logroot/task-$id.joblog" "${many_zero[@]}" \
  --arg-file "$logroot/task-$id.list" || status=$?
echo "$status" >"$logroot/task-$id.status.new"
mv -f -- "$logroot/task-$id.status.new" "$logroot/task-$id.status"
exit "$status"
