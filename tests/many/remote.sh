#!/usr/bin/env bash
# fluxcombiner-many --sshloginfile: each group of directories goes to a host through
# ssh, where fluxcombiner-many runs it in process. The login file names two "hosts" reached through a stand-in for ssh that runs
# the command here, from a home directory of its own and with a login shell, as sshd would
# run it on a host that shares the file system. A group runs there with the login
# shell, so the batch is run once with dash (/bin/sh, a service account's shell on Debian)
# and once with bash. The runs must find their directories by absolute path, the names
# must survive the extra shell, and the logs must come back to the log directory.
# Usage: remote.sh TOOL FLUXCOMBINER-MANY
source "$(dirname "$0")/common.sh"
type -P python3 >/dev/null || {
  echo "python3 (Debian package python3), which reads the progress line, is not installed: skipped"
  exit 77
}

mkdir home
cat >fake-ssh <<EOF
#!/usr/bin/env bash
# ssh [options] host [--] command...: the command, joined by blanks, for a login shell.
while [[ \$1 == -* ]]; do case \$1 in -[bcDEeFIiJLlmOoPpQRSWw]) shift 2 ;; *) shift ;; esac; done
echo "\$1" >>"$work/hosts-used"
shift
[[ \${1-} != -- ]] || shift
cd "$work/home" && SHELL=\$LOGIN_SHELL exec "\$LOGIN_SHELL" -c "\$*"
EOF
chmod +x fake-ssh
printf '# two hosts, 2 and 1 runs at a time\n2/%s host-a\n1/%s host-b\n' \
  "$work/fake-ssh" "$work/fake-ssh" >hosts

dirs=("plain" "it's a dir" '-dash "quoted"' '$HOME `x`' 'back\slash' "fails here")
mkdir fresh
for ((i = 0; i < ${#dirs[@]} - 1; i++)); do make_good "fresh/${dirs[i]}" "$i"; done
make_failing "fresh/fails here" 1 >/dev/null
cp -a fresh copy
for ((i = 0; i < ${#dirs[@]}; i++)); do run_direct "copy/${dirs[i]}" "direct-$((i + 1))"; done

for login_shell in /bin/sh /bin/bash; do
  rm -rf runs batch.joblog batch.logs hosts-used
  cp -a fresh runs
  status=0
  (cd runs && env -u FLUXCOMBINER LOGIN_SHELL=$login_shell "$many" --sshloginfile ../hosts \
    --joblog ../batch.joblog -- "${dirs[@]}") >out 2>err || status=$?
  check "$login_shell: the batch ends with status 1 (one directory fails)" test "$status" = 1
  check "$login_shell: the failing directory is listed with its diagnostic" same_text \
    "fluxcombiner-many: 1 of 6 runs failed (logs in ../batch.logs):
fails here: $(<direct-6.err)
" err
  check "$login_shell: every directory holds what a direct run left in its copy" \
    same_list <(contents copy) <(contents runs)
  check "$login_shell: both hosts ran jobs" same_text $'host-a\nhost-b\n' <(sort -u hosts-used)
  check "$login_shell: the job log names the hosts" \
    test "$(awk -F '\t' 'NR > 1 { print $2 }' batch.joblog | sort -u | wc -l)" = 2
  for ((i = 1; i <= ${#dirs[@]}; i++)); do
    log=batch.logs/$(log_name "$i" "${dirs[i - 1]}")
    check "$login_shell: run $i's output is in its log" same_file "direct-$i.out" "$log.stdout"
    check "$login_shell: run $i's error is in its log" same_file "direct-$i.err" "$log.stderr"
  done
  check "$login_shell: nothing was left in the home directory" test -z "$(ls -A home)"
done

# The progress line across hosts counts the directories as the jobs report them done.
rm -rf runs batch.joblog batch.logs
cp -a fresh runs
status=0
(cd runs && env -u FLUXCOMBINER LOGIN_SHELL=/bin/sh "$many" --progress --sshloginfile ../hosts \
  --joblog ../batch.joblog -- "${dirs[@]}") >out 2>err || status=$?
check "progress across hosts: status 1" test "$status" = 1
check "progress across hosts: the line drawn first, the report last" python3 -c '
import re, sys
text = open(sys.argv[1], newline="").read()
report = "fluxcombiner-many: 1 of 6 runs failed (logs in ../batch.logs):\n"
start = text.index(report)
drawings = re.findall(r"\r([^\r\x1b]*)\x1b\[K", text[:start])
assert drawings[0] == "fluxcombiner-many: 0 of 6 done, 0 failed", drawings
assert drawings[-1] == "", drawings
for d in drawings[1:-1]:
    assert re.fullmatch(r"fluxcombiner-many: [0-6] of 6 done, [01] failed(, .*)?", d), d
' err

# An interrupt stops the start of new runs on the hosts too, within a group under way:
# one host, one job at a time, groups of 3. Run 2 writes its result in place (it has a
# second hard link), under a lock that the test holds until the batch is interrupted:
# runs 1 and 2 end whole, 3 to 6 are not started.
rm -rf runs batch.joblog batch.logs
cp -a fresh runs
printf '1/%s host-a\n' "$work/fake-ssh" >one-host
waiting=${dirs[1]}
echo old >"runs/$waiting/out.dat"
ln "runs/$waiting/out.dat" "runs/$waiting/kept.dat"
exec 3>>"runs/$waiting/out.dat"
flock -x 3
set -m
(cd runs && exec env -u FLUXCOMBINER LOGIN_SHELL=/bin/sh "$many" --sshloginfile ../one-host \
  --per-job 3 --joblog ../batch.joblog -- "${dirs[@]}") >out 2>err 3>&- &
pid=$!
set +m
run_waits() {  # run 1 done, and run 2 has its result open
  [[ -f batch.logs/$(log_name 1 "${dirs[0]}").status ]] &&
    [[ -n $(find /proc/[0-9]*/fd -lname "*/runs/$waiting/out.dat" 2>/dev/null) ]]
}
check "interrupted across hosts: run 1 ends and run 2 waits" wait_for run_waits
kill -s INT -- "-$pid"
check "interrupted across hosts: the interrupt is taken" wait_for grep -q 'interrupted' err
exec 3>&-
status=0
wait "$pid" || status=$?
check "interrupted across hosts: status 1" test "$status" = 1
check "interrupted across hosts: the report" same_text "fluxcombiner-many: interrupted: no new run starts, the runs under way end normally (interrupt again to stop them)
fluxcombiner-many: interrupted: 4 of 6 directories were not run
" err
check "interrupted across hosts: run 1 wrote its result" \
  cmp "copy/${dirs[0]}/out.dat" "runs/${dirs[0]}/out.dat"
check "interrupted across hosts: run 2 wrote its result" cmp "copy/$waiting/out.dat" "runs/$waiting/out.dat"
for ((i = 3; i <= ${#dirs[@]}; i++)); do
  check "interrupted across hosts: directory $i untouched" \
    same_list <(contents "fresh/${dirs[i - 1]}") <(contents "runs/${dirs[i - 1]}")
done
finish
