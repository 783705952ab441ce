#!/usr/bin/env bash
# Runs per second of one batch of directories on each engine of fluxcombiner-many and of
# the Python module, side by side in one session: fluxcombiner-many on this machine;
# over four loopback "hosts" (one sshd of this script's own on 127.0.0.2 to 127.0.0.5,
# keys and configuration of its own, as the test many.ssh starts it); as a Slurm array on
# a one-node Slurm of its own (munged, slurmctld, slurmd, as the test many.slurm_cluster
# starts them); and from Python: a loop of fluxcombiner.run(), run_many() on threads, and
# run_many() on a dask LocalCluster of worker processes.
# Usage: bench/engines.sh BUILD [DIRECTORIES [PLACE]]   (BUILD: a build tree, build/default)
# Needs root (sshd's and slurmd's own directories), openssh-server, slurm-wlm, munge and
# python3-distributed; an engine that cannot start is left out with its reason.
set -euo pipefail
build=$(realpath "${1:?usage: bench/engines.sh BUILD [DIRECTORIES [PLACE]]}")
count=${2:-20000}
place=${3:-${TMPDIR:-/tmp}}
tool=$build/app/fluxcombiner
many=$build/app/fluxcombiner-many
python=/usr/bin/python3
array=$(realpath "$(dirname "$0")/../examples/slurm/fluxcombiner-array.sh")
cores=$(nproc)
work=$(mktemp -d -p "$place")
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 143" INT TERM HUP
cd "$work"

# The directories: two spectra of 300 and 400 points each, as the example's two nights.
PYTHONPATH=$build/python "$python" - "$count" <<'END'
import os, sys
import numpy
import fluxcombiner
count = int(sys.argv[1])
header = fluxcombiner.SpectrumHeader(object_name="BENCH")
x1 = numpy.arange(4000, 4600, 2, dtype=numpy.float32)
x2 = numpy.arange(4301, 5101, 2, dtype=numpy.float32)
os.makedirs("kind")
fluxcombiner.write_spectrum("kind/a.dat", header, x1, numpy.linspace(1, 2, x1.size))
fluxcombiner.write_spectrum("kind/b.dat", header, x2, numpy.linspace(2, 3, x2.size))
a, b = open("kind/a.dat", "rb").read(), open("kind/b.dat", "rb").read()
control = b"a.dat\n1.0\nb.dat\n0.5\ncombined.dat\n"
with open("all.list", "wb") as listed:
    for i in range(count):
        d = f"{os.getcwd()}/runs/{i:05d}"
        os.makedirs(d)
        for name, data in (("a.dat", a), ("b.dat", b), ("fluxcombiner.in", control)):
            with open(f"{d}/{name}", "wb") as f:
                f.write(data)
        listed.write(d.encode() + b"\0")
END
rows=()
row() {  # row ENGINE SECONDS NOTE
  rows+=("$(printf '| %s | %.2f s | %.0f | %s |' "$1" "$2" "$(echo "$count / $2" | bc -l)" "$3")")
}
now() { date +%s.%N; }
timed() {  # timed ENGINE NOTE COMMAND...: the wall time of COMMAND as a row
  local engine=$1 note=$2 start end
  shift 2
  start=$(now)
  "$@"
  end=$(now)
  row "$engine" "$(echo "$end - $start" | bc -l)" "$note"
}

# One machine.
timed "fluxcombiner-many -j $cores" "in process" \
  "$many" -j "$cores" -0 --arg-file all.list
timed "fluxcombiner-many -j $cores --joblog" "with the logs (3 files a run)" \
  "$many" -j "$cores" --joblog one.joblog -0 --arg-file all.list

# Four loopback hosts through an sshd of our own.
if [[ -x /usr/sbin/sshd && $(id -u) == 0 ]]; then
  keys=$work/ssh
  mkdir -m 700 "$keys"
  ssh-keygen -q -t ed25519 -N '' -f "$keys/host_key"
  ssh-keygen -q -t ed25519 -N '' -f "$keys/user_key"
  cp "$keys/user_key.pub" "$keys/authorized_keys"
  port=$("$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.2", 0)); print(s.getsockname()[1])')
  {
    for a in 2 3 4 5; do echo "ListenAddress 127.0.0.$a:$port"; done
    printf '%s\n' "HostKey $keys/host_key" "AuthorizedKeysFile $keys/authorized_keys" \
      "PidFile $keys/sshd.pid" "StrictModes no" "UsePAM no" "PasswordAuthentication no" \
      "PermitRootLogin prohibit-password"
  } >"$keys/sshd_config"
  printf '%s\n' "Host *" "  Port $port" "  IdentityFile $keys/user_key" "  IdentitiesOnly yes" \
    "  UserKnownHostsFile /dev/null" "  StrictHostKeyChecking no" "  LogLevel ERROR" \
    "  BatchMode yes" >"$keys/ssh_config"
  sshd=(/usr/sbin/sshd -D -e -f "$keys/sshd_config")
  [[ -d /run/sshd ]] || sshd=(unshare --mount --propagation private sh -c \
    'mount -t tmpfs tmpfs /run && mkdir -m 755 /run/sshd && exec "$@"' sshd "${sshd[@]}")
  "${sshd[@]}" 2>"$keys/sshd.log" &
  pids+=($!)
  for ((t = 0; t < 100; t++)); do ssh -F "$keys/ssh_config" 127.0.0.5 true 2>/dev/null && break; sleep 0.1; done
  per_host=$(((cores + 3) / 4))
  for a in 2 3 4 5; do printf '%s/ssh -F %s 127.0.0.%s\n' "$per_host" "$keys/ssh_config" "$a"; done >hosts
  timed "four loopback hosts, $per_host threads each" "ssh, groups of $((count / 8)), logs" \
    "$many" --sshloginfile hosts --joblog hosts.joblog -0 --arg-file all.list
  timed "four loopback hosts, --per-job 1250" "ssh, 16 groups, logs" \
    "$many" --sshloginfile hosts --per-job 1250 --joblog hosts.joblog -0 --arg-file all.list
else
  rows+=("| four loopback hosts | - | - | left out: no sshd, or not root |")
fi

# A Slurm array on a node of our own: four tasks, a quarter of the list each.
if [[ -x /usr/sbin/slurmctld && -x /usr/sbin/slurmd && -x /usr/sbin/munged && $(id -u) == 0 ]]; then
  s=$work/slurm
  mkdir -p "$s"/{munge,state,spool}
  chmod 700 "$s/munge"
  head -c 1024 /dev/urandom >"$s/munge/munge.key"
  chmod 400 "$s/munge/munge.key"
  /usr/sbin/munged -F -f --key-file="$s/munge/munge.key" --socket="$s/munge/socket" \
    --pid-file="$s/munge/pid" --log-file="$s/munge/log" --seed-file="$s/munge/seed" \
    >/dev/null 2>&1 &
  pids+=($!)
  read -r p1 p2 < <("$python" -c 'import socket
a, b = socket.socket(), socket.socket(); a.bind(("127.0.0.1", 0)); b.bind(("127.0.0.1", 0))
print(a.getsockname()[1], b.getsockname()[1])')
  export SLURM_CONF=$s/slurm.conf
  printf '%s\n' "ClusterName=fluxcombinerbench" "SlurmctldHost=$(hostname -s)(127.0.0.1)" \
    "SlurmctldPort=$p1" "SlurmdPort=$p2" "SlurmUser=$(id -un)" "AuthType=auth/munge" \
    "AuthInfo=socket=$s/munge/socket" "CredType=cred/munge" "StateSaveLocation=$s/state" \
    "SlurmdSpoolDir=$s/spool" "SlurmctldPidFile=$s/ctld.pid" "SlurmdPidFile=$s/d.pid" \
    "SlurmctldLogFile=$s/ctld.log" "SlurmdLogFile=$s/d.log" "ProctrackType=proctrack/linuxproc" \
    "TaskPlugin=task/none" "JobAcctGatherType=jobacct_gather/none" \
    "AccountingStorageType=accounting_storage/none" "MpiDefault=none" "ReturnToService=2" \
    "SchedulerParameters=sched_interval=1,sched_min_interval=0" \
    "NodeName=node0 NodeAddr=127.0.0.1 CPUs=$cores State=UNKNOWN" \
    "PartitionName=bench Nodes=node0 Default=YES MaxTime=30 State=UP" >"$SLURM_CONF"
  for ((t = 0; t < 100; t++)); do munge -S "$s/munge/socket" -n >/dev/null 2>&1 && break; sleep 0.1; done
  /usr/sbin/slurmctld -D -i -f "$SLURM_CONF" >/dev/null 2>&1 &
  pids+=($!)
  /usr/sbin/slurmd -D -N node0 -f "$SLURM_CONF" >/dev/null 2>&1 &
  pids+=($!)
  for ((t = 0; t < 300; t++)); do [[ $(sinfo -h -N -o %t 2>/dev/null) == idle ]] && break; sleep 0.1; done
  mkdir bin
  ln -s "$many" bin/fluxcombiner-many
  array_pass() {
    local job
    job=$(PATH=$work/bin:$PATH sbatch --parsable --array=0-3 --time=20 \
      --cpus-per-task=$((cores / 4)) --output=/dev/null \
      "$array" all.list $((count / 4)))
    while [[ -n $(squeue -h -j "$job" 2>/dev/null) ]]; do sleep 0.1; done
  }
  timed "Slurm array, 4 tasks of $((cores / 4)) processors" "sbatch to the last task's end, logs" \
    array_pass
else
  rows+=("| Slurm array | - | - | left out: no slurmctld, slurmd or munged, or not root |")
fi

# Python: a loop of run() over a tenth of the directories (its rate), run_many on threads,
# run_many on a dask LocalCluster of four worker processes.
python_rows=$(PYTHONPATH=$build/python "$python" "$(dirname "$array")/../../bench/python_many.py" all.list)
load=$(cut -d' ' -f1-3 /proc/loadavg)
echo "$count directories (300 and 400 points each) in $place; $cores processors; load $load:"
echo
echo "| engine | wall | runs/s | note |"
echo "|---|---|---|---|"
printf '%s\n' "${rows[@]}"
printf '%s\n' "$python_rows"
