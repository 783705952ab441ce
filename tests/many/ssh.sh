#!/usr/bin/env bash
# fluxcombiner-many --sshloginfile over a real sshd: one sshd that this test starts on its
# own port with its own configuration and keys, listening on four loopback addresses
# (127.0.0.2 to 127.0.0.5), which the login file names as four hosts. The batch: long
# names in large groups, a host that cannot be reached, two interrupts, names read with
# --arg-file. Skipped where no sshd can be started here.
# Usage: ssh.sh TOOL FLUXCOMBINER-MANY
source "$(dirname "$0")/common.sh"
unset FLUXCOMBINER  # the tool in process, on the hosts
skip() {
  echo "$1: skipped"
  exit 77
}
[[ -x /usr/sbin/sshd ]] || skip "no sshd (Debian package openssh-server)"
type -P ssh ssh-keygen >/dev/null || skip "no ssh client (Debian package openssh-client)"
type -P python3 >/dev/null || skip "no python3 (Debian package python3), which finds a free port"

# Keys, the server's configuration and the client's, all in the scratch directory.
keys=$scratch/ssh
mkdir -m 700 "$keys"
ssh-keygen -q -t ed25519 -N '' -f "$keys/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$keys/user_key"
cp "$keys/user_key.pub" "$keys/authorized_keys"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.2", 0)); print(s.getsockname()[1])')
{
  for a in 2 3 4 5; do echo "ListenAddress 127.0.0.$a:$port"; done
  cat <<END
HostKey $keys/host_key
AuthorizedKeysFile $keys/authorized_keys
PidFile $keys/sshd.pid
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PubkeyAuthentication yes
PermitRootLogin prohibit-password
MaxStartups 100:30:200
MaxSessions 100
END
} >"$keys/sshd_config"
cat >"$keys/ssh_config" <<END
Host *
  Port $port
  User $(id -un)
  IdentityFile $keys/user_key
  IdentitiesOnly yes
  UserKnownHostsFile /dev/null
  StrictHostKeyChecking no
  LogLevel ERROR
  BatchMode yes
  ConnectTimeout 5
END
# sshd needs its privilege separation directory, /run/sshd, when started as root: where it
# is missing, the server runs in a mount namespace of its own with a /run of its own.
sshd_command=(/usr/sbin/sshd -D -e -f "$keys/sshd_config")
if [[ $(id -u) == 0 && ! -d /run/sshd ]]; then
  unshare --mount --propagation private true 2>/dev/null ||
    skip "sshd needs /run/sshd, which is missing, and no mount namespace can be made"
  sshd_command=(unshare --mount --propagation private sh -c
    'mount -t tmpfs tmpfs /run && mkdir -m 755 /run/sshd && exec "$@"' sshd "${sshd_command[@]}")
fi
"${sshd_command[@]}" 2>"$scratch/sshd.log" &
sshd=$!
trap 'kill "$sshd" 2>/dev/null; wait "$sshd" 2>/dev/null; chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work" "$scratch"' EXIT
trap 'exit 143' INT TERM HUP  # the daemons stopped by the EXIT trap
reachable() { ssh -F "$keys/ssh_config" 127.0.0.5 true 2>/dev/null; }
tries=0
until reachable; do
  kill -0 "$sshd" 2>/dev/null || skip "sshd did not start ($(head -c 300 "$scratch/sshd.log"))"
  ((tries++ < 100)) || skip "sshd did not answer on 127.0.0.5:$port"
  sleep 0.1
done
login() {  # login SLOTS ADDRESS: a line of the login file
  printf '%s/ssh -F %s %s\n' "$1" "$keys/ssh_config" "$2"
}
for a in 2 3 4 5; do login 4 "127.0.0.$a"; done >four-hosts

# 2400 directories with names of 200 bytes in groups of 800: each empty, so that its run
# fails on the missing control file, which it creates. Every directory ran exactly once
# and nothing but that file was written among them.
mkdir long
tail=$(printf 'n%.0s' {1..195})
seq -f "long/%04g-$tail" 0 2399 | xargs -d '\n' mkdir
find long -mindepth 1 -maxdepth 1 -printf '%p\n' | sort >long.list
status=0
"$many" --sshloginfile four-hosts --per-job 800 --joblog long.joblog --arg-file long.list \
  >out 2>err || status=$?
check "long names in groups of 800: status 1 (every run fails)" test "$status" = 1
check "... every run reported" \
  same_text "fluxcombiner-many: 2400 of 2400 runs failed (logs in long.logs):"$'\n' <(head -1 err)
check "... each directory in the order given, with its diagnostic" \
  same_file <(sed 's|$|: fluxcombiner: read_free on channel 24 (fluxcombiner.in), line 1: there is no control file here, so an empty one was created: run the tool in the working directory that holds it|' long.list) \
  <(tail -n +2 err)
check "... each directory holds the control file alone" \
  test "$(find long -mindepth 2 | wc -l)" = 2400 -a "$(find long -name fluxcombiner.in -empty | wc -l)" = 2400
check "... a job-log row a directory, each once" \
  same_text "$(seq 1 2400)"$'\n' <(awk -F '\t' 'NR > 1 { print $1 }' long.joblog | sort -n)
check "... the rows name the directories as given" \
  same_file long.list <(awk -F '\t' 'NR > 1 { print $1 "\t" $9 }' long.joblog | sort -n | cut -f2)
check "... three groups, each on a host of the file" \
  test "$(awk -F '\t' 'NR > 1 { print $2 }' long.joblog | sort -u | grep -c -x '127\.0\.0\.[2-5]')" = 3
check "... the logs of every run, nothing else in the log directory" \
  test "$(ls -A long.logs | wc -l)" = $((3 * 2400 + 1))
rm -rf long long.list long.logs long.joblog

# A host that cannot be reached (nothing listens on 127.0.0.9) is dropped after its first
# failure; its group and all the others run on the live host.
mkdir fresh
for ((i = 0; i < 60; i++)); do make_good "fresh/d$i" "$i"; done
cp -a fresh copy
for ((i = 0; i < 60; i++)); do (cd "copy/d$i" && "$tool" >/dev/null); done
{ login 2 127.0.0.9; login 2 127.0.0.2; } >dead-and-live
cp -a fresh runs
status=0
(cd runs && "$many" --sshloginfile ../dead-and-live --per-job 10 --joblog ../dead.joblog -- d*) \
  >out 2>err || status=$?
check "a dead host: status 0, every directory run" test "$status" = 0
check "... every directory as a direct run left it" same_list <(contents copy) <(contents runs)
check "... all on the live host" same_text $'127.0.0.2\n' <(awk -F '\t' 'NR > 1 { print $2 }' dead.joblog | sort -u)
check "... the dead host dropped once, with what ssh said" same_text \
  "fluxcombiner-many: host 127.0.0.9 failed before it began its group (status 255): it is dropped, and its directories go to the other hosts" \
  <(grep '^fluxcombiner-many' err | tr -d '\n')
check "... ssh's own message" grep -q '127.0.0.9' <(grep -v '^fluxcombiner-many' err)
rm -rf runs dead.*

# Two interrupts: the first stops the start of new runs on every host, the second stops
# the runs under way there. Each run is a stand-in that takes a second. Once the batch has
# ended nothing of it runs on any host, and the count of directories not run is exact.
cat >slow-run <<END
#!/bin/sh
echo started >started
exec sleep 1
END
chmod +x slow-run
cp -a fresh runs
set -m
(cd runs && exec env FLUXCOMBINER="$work/slow-run" "$many" --sshloginfile ../four-hosts \
  --joblog ../slow.joblog -- d*) >out 2>err &
pid=$!
set +m
some_started() { [[ $(find runs -name started | wc -l) -ge 8 ]]; }
check "interrupted twice: runs start on the hosts" wait_for some_started
kill -s INT -- "-$pid"
check "... the first interrupt taken" wait_for grep -q 'interrupted: no new run' err
kill -s INT -- "-$pid"
status=0
wait "$pid" || status=$?
check "... status 1" test "$status" = 1
after=$(find runs slow.logs -newer err -o -print | sort | sha256sum)
# A process of the batch: one in a directory of it, or one naming its logs (a pattern that
# does not match itself).
left=$( (find /proc/[0-9]*/cwd -lname "$work/runs/*" 2>/dev/null || true
  grep -l -s -e "${work//./[.]}/[s]low[.]logs" /proc/[0-9]*/cmdline || true) | wc -l)
check "... nothing of the batch runs after it ended" test "$left" = 0
logged=$(find slow.logs -name '*.stdout' | wc -l)
check "... the count of directories not run is exact" \
  grep -q -x "fluxcombiner-many: interrupted: $((60 - logged)) of 60 directories were not run" err
check "... the runs stopped part way are listed" \
  test "$(grep -c 'stopped part way' err)" -ge 1
sleep 1.2
check "... and nothing changed a second later" \
  test "$(find runs slow.logs -newer err -o -print | sort | sha256sum)" = "$after"
# --resume-failed over the hosts runs what the interrupts left, and only that.
status=0
(cd runs && env FLUXCOMBINER="$work/slow-run" "$many" --sshloginfile ../four-hosts \
  --joblog ../slow.joblog --resume-failed -- d*) >out 2>err || status=$?
check "resumed over the hosts: status 0" test "$status" = 0
check "... each directory's last row a success" test "$(awk -F '\t' 'NR > 1 { last[$1] = $7 $8 }
  END { for (d in last) if (last[d] == "00") n++; print n }' slow.joblog)" = 60
check "... those done before not run again" \
  test "$(awk -F '\t' 'NR > 1 && $7 $8 == "00"' slow.joblog | wc -l)" = 60
rm -rf runs slow.*

# --arg-file over the hosts: names with a line end and quotes, NUL-separated on standard
# input.
names=($'new\nline' "it's" '$HOME `x`' '-dash')
mkdir named
for ((i = 0; i < 4; i++)); do make_good "named/${names[i]}" "$i"; done
cp -a named named-copy
for ((i = 0; i < 4; i++)); do (cd "named-copy/${names[i]}" && "$tool" >/dev/null); done
status=0
(cd named && printf '%s\0' "${names[@]}" |
  "$many" --sshloginfile ../four-hosts --per-job 1 --joblog ../named.joblog -0 --arg-file -) \
  >out 2>err || status=$?
check "--arg-file over the hosts: status 0, nothing printed" test "$status" = 0 -a ! -s err
check "... every directory as a direct run left it" same_list <(contents named-copy) <(contents named)
finish
