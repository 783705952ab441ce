#!/usr/bin/env bash
# The Slurm array example on a real Slurm of one node: munged with a key this test makes,
# slurmctld and slurmd on this machine with a configuration it writes (state, spool, pid
# and log files of its own, its own ports on 127.0.0.1). The array runs 300 directories,
# 50 a task; then one task is run again alone and takes the same slice. Skipped where the
# daemons cannot be started here.
# Usage: slurm_cluster.sh TOOL FLUXCOMBINER-MANY ARRAY-SCRIPT
source "$(dirname "$0")/common.sh"
array=${paths[2]}
unset FLUXCOMBINER  # the tool in process, in the tasks
skip() {
  echo "$1: skipped"
  exit 77
}
for program in munged slurmctld slurmd; do
  [[ -x /usr/sbin/$program ]] || skip "no /usr/sbin/$program (Debian packages munge, slurm-wlm)"
done
type -P sbatch sinfo >/dev/null || skip "no sbatch (Debian package slurm-client)"
type -P python3 >/dev/null || skip "no python3 (Debian package python3), which finds free ports"
[[ $(id -u) == 0 ]] || skip "slurmd starts the tasks as their user only when it runs as root"

daemons=$scratch/slurm
mkdir -p "$daemons"/{munge,state,spool}
chmod 700 "$daemons/munge"
head -c 1024 /dev/urandom >"$daemons/munge/munge.key"
chmod 400 "$daemons/munge/munge.key"
pids=()
stop_daemons() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap 'stop_daemons; chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work" "$scratch"' EXIT
trap 'exit 143' INT TERM HUP  # the daemons stopped by the EXIT trap
/usr/sbin/munged -F -f --key-file="$daemons/munge/munge.key" --socket="$daemons/munge/socket" \
  --pid-file="$daemons/munge/pid" --log-file="$daemons/munge/log" \
  --seed-file="$daemons/munge/seed" >/dev/null 2>&1 &
pids+=($!)
read -r ctld_port node_port < <(python3 -c '
import socket
a, b = socket.socket(), socket.socket()
a.bind(("127.0.0.1", 0)); b.bind(("127.0.0.1", 0))
print(a.getsockname()[1], b.getsockname()[1])')
export SLURM_CONF=$daemons/slurm.conf
cat >"$SLURM_CONF" <<END
ClusterName=fluxcombinertest
SlurmctldHost=$(hostname -s)(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$node_port
SlurmUser=$(id -un)
AuthType=auth/munge
AuthInfo=socket=$daemons/munge/socket
CredType=cred/munge
StateSaveLocation=$daemons/state
SlurmdSpoolDir=$daemons/spool
SlurmctldPidFile=$daemons/slurmctld.pid
SlurmdPidFile=$daemons/slurmd.pid
SlurmctldLogFile=$daemons/slurmctld.log
SlurmdLogFile=$daemons/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
ReturnToService=2
SchedulerParameters=sched_interval=1,sched_min_interval=0
MessageTimeout=5
NodeName=node0 NodeAddr=127.0.0.1 CPUs=4 State=UNKNOWN
PartitionName=test Nodes=node0 Default=YES MaxTime=10 State=UP
END
tries=0
until munge -S "$daemons/munge/socket" -n >/dev/null 2>&1; do
  ((tries++ < 100)) || skip "munged did not start"
  sleep 0.1
done
/usr/sbin/slurmctld -D -i -f "$SLURM_CONF" >"$daemons/slurmctld.out" 2>&1 &
pids+=($!)
/usr/sbin/slurmd -D -N node0 -f "$SLURM_CONF" >"$daemons/slurmd.out" 2>&1 &
pids+=($!)
node_idle() { [[ $(sinfo -h -N -o %t 2>/dev/null) == idle ]]; }
tries=0
until node_idle; do
  ((tries++ < 300)) || skip "the Slurm node did not come up ($(tail -n 3 "$daemons/slurmctld.log" 2>/dev/null))"
  sleep 0.1
done

# fluxcombiner-many on PATH, as on a compute node.
mkdir bin
ln -s "$many" bin/fluxcombiner-many
export PATH=$work/bin:$PATH
mkdir fresh
for ((i = 1; i <= 300; i++)); do make_good "$(printf 'fresh/night %03d' "$i")" "$i"; done
cp -a fresh copy
for d in copy/*; do (cd "$d" && "$tool" >/dev/null); done
cp -a fresh runs
(cd runs && find "$PWD" -mindepth 1 -maxdepth 1 -printf '%p\0' | sort -z) >survey.list

# Waits (up to 40 s) until the job JOB has left the queue.
job_ended() { [[ -z $(squeue -h -j "$1" 2>/dev/null) ]]; }
wait_for_job() {
  local tries=0
  until job_ended "$1"; do
    ((tries++ < 400)) || return 1
    sleep 0.1
  done
}
job=$(sbatch --parsable --array=0-5 --time=5 --cpus-per-task=2 --output="$work/task-%a.out" \
  "$array" survey.list 50)
check "the array of 6 tasks, 50 directories a task, ends" wait_for_job "$job"
for ((k = 0; k < 6; k++)); do
  check "task $k: its status file says 0" same_text $'0\n' "fluxcombiner-logs/task-$k.status"
  check "task $k: it took its slice" \
    same_text "task $k: directories $((50 * k + 1)) to $((50 * k + 50)) of 300"$'\n' "task-$k.out"
done
check "every directory as a direct run left it" same_list <(contents copy) <(contents runs)
check "each directory run once" \
  test "$(cat fluxcombiner-logs/task-*.joblog | grep -c -v '^Seq')" = 300

# Task 3 again, alone: the same slice, directories 151 to 200, and no other.
mkdir snapshots
for ((i = 1; i <= 300; i++)); do snapshot "$(printf 'runs/night %03d' "$i")" >"snapshots/$i"; done
rm -f runs/"night "{151..200}/out.dat
job=$(sbatch --parsable --array=3 --time=5 --cpus-per-task=2 --output="$work/again-%a.out" \
  "$array" survey.list 50)
check "task 3 alone ends" wait_for_job "$job"
check "... its status file says 0" same_text $'0\n' fluxcombiner-logs/task-3.status
check "... it took the same slice" \
  same_text $'task 3: directories 151 to 200 of 300\n' again-3.out
check "... its directories merged again" same_list <(contents copy) <(contents runs)
changed=0
for ((i = 1; i <= 300; i++)); do
  d=$(printf 'runs/night %03d' "$i")
  same_list "snapshots/$i" <(snapshot "$d") 2>/dev/null || changed=$((changed + 1))
done
check "... only its 50 directories changed" test "$changed" = 50
finish
