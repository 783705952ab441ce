#!/usr/bin/env bash
# Nothing in a directory holds the batch: runs in process read and write only regular
# files, so a FIFO or a device fails its own directory, unread and unopened, while the
# others run; one interrupt then ends even a large batch in moments. The logs are the
# batch owner's alone.
# Usage: regular_files.sh TOOL FLUXCOMBINER-MANY
source "$(dirname "$0")/common.sh"
unset FLUXCOMBINER  # the runs in process
type -P python3 >/dev/null || {
  echo "python3 (Debian package python3), which makes and checks the 20 000 directories, is not installed: skipped"
  exit 77
}
umask 022

# 40 directories, 4 at a time; five hold something that is not a regular file where the
# tool opens a file: a FIFO as control file, as either input or as result, and an endless
# device as the first input. Each fails with a message naming it; the other 35 run as
# direct runs do, and the five are left as they were.
mkdir fifos && cd fifos
dirs=()
for ((i = 1; i <= 40; i++)); do
  printf -v d 'd%02d' "$i"
  dirs+=("$d")
  make_good "runs/$d" "$i"
done
cp -a runs copy
rm runs/d05/fluxcombiner.in && mkfifo runs/d05/fluxcombiner.in
rm runs/d10/a.dat && mkfifo runs/d10/a.dat
rm runs/d15/b.dat && mkfifo runs/d15/b.dat
mkfifo runs/d20/out.dat
rm runs/d25/a.dat && ln -s /dev/zero runs/d25/a.dat
held=" 5 10 15 20 25 "
for ((i = 1; i <= 40; i++)); do snapshot "runs/${dirs[i - 1]}" >"before-$i"; done
status=0
(cd runs && exec timeout -k 1 60 "$many" -j 4 -- "${dirs[@]}") >batch.out 2>batch.err || status=$?
check "FIFOs: the batch ends with status 1" test "$status" = 1
check "FIFOs: the echo of the runs is not the batch's output" test ! -s batch.out
same_text "fluxcombiner-many: 5 of 40 runs failed:
d05: fluxcombiner: open_channel on channel 24 (fluxcombiner.in): the file is a FIFO, not a regular file; it was not read
d10: fluxcombiner: open_channel on channel 25 (a.dat): the file is a FIFO, not a regular file; it was not read
d15: fluxcombiner: open_channel on channel 26 (b.dat): the file is a FIFO, not a regular file; it was not read
d20: fluxcombiner: open_channel on channel 27 (out.dat): the file is a FIFO, not a regular file; it was not written
d25: fluxcombiner: open_channel on channel 25 (a.dat): the file is a character device, not a regular file; it was not read
" batch.err || check "FIFOs: each directory held fails with its message" false
for ((i = 1; i <= 40; i++)); do
  d=${dirs[i - 1]}
  if [[ $held == *" $i "* ]]; then
    check "FIFOs: directory $i is left as it was" same_list "before-$i" <(snapshot "runs/$d")
  else
    run_direct "copy/$d" "direct-$i"
    check "FIFOs: run $i left what a direct run leaves" \
      same_list <(contents "copy/$d") <(contents "runs/$d")
  fi
done
cd "$work"

# One SIGTERM in a batch of 20 000 directories, one of which holds a FIFO as its first
# input, ends it: the runs under way finish or are left, no new one starts, and every
# directory is either run completely or untouched.
mkdir many && cd many
make_good template 7
run_direct template direct
python3 - <<'EOF'
import os
os.mkdir("runs")
for i in range(20000):
    d = f"runs/{i:05d}"
    os.mkdir(d)
    for name in ("fluxcombiner.in", "a.dat", "b.dat"):
        if i == 3 and name == "a.dat":
            os.mkfifo(f"{d}/{name}")
        else:
            os.link(f"template/{name}", f"{d}/{name}")
EOF
(cd runs && exec "$many" -j 2 -- *) >batch.out 2>batch.err &
pid=$!
check "20 000: the batch gets going" wait_for test -e runs/00100/out.dat
kill -TERM "$pid"
# A watchdog, so that the test itself ends: the batch should end long before it.
(
  sleep 30 &
  trap 'kill $!; exit' TERM
  wait $!
  kill -KILL "$pid"
) >/dev/null 2>&1 &
watchdog=$!
status=0
wait "$pid" || status=$?
kill "$watchdog" 2>/dev/null || true
check "20 000: one SIGTERM ends the batch, with status 1" test "$status" = 1
python3 - "$status" >check.out <<'EOF' || check "20 000: each directory run whole or untouched" false
import os, sys
expected = open("template/out.dat", "rb").read()
done = untouched = 0
for i in range(20000):
    d = f"runs/{i:05d}"
    names = sorted(os.listdir(d))
    if i == 3:
        assert names == ["a.dat", "b.dat", "fluxcombiner.in"], names
    elif names == ["a.dat", "b.dat", "fluxcombiner.in", "out.dat"]:
        assert open(f"{d}/out.dat", "rb").read() == expected, d
        done += 1
    else:
        assert names == ["a.dat", "b.dat", "fluxcombiner.in"], (d, names)
        untouched += 1
print(done, untouched)
EOF
read -r done untouched <check.out || true
check "20 000: some directories were run, some not" test "${done:-0}" -gt 0 -a "${untouched:-0}" -gt 0
same_text "fluxcombiner-many: interrupted: no new run starts; the runs writing their results finish, the runs still reading are left
fluxcombiner-many: 1 of 20000 runs failed:
00003: fluxcombiner: open_channel on channel 25 (a.dat): the file is a FIFO, not a regular file; it was not read
fluxcombiner-many: interrupted: ${untouched:-?} of 20000 directories were not run
" batch.err || check "20 000: the report counts the directories not run" false
cd "$work"

# The job log and every log are made for their owner alone, whatever the umask: a run's
# output may hold what its directory's owner alone may read. An earlier job log is
# replaced by a file of that mode too.
mkdir modes && cd modes
make_good "runs/one" 1
make_failing "runs/two" 1 >/dev/null
echo old >batch.joblog
chmod 644 batch.joblog
status=0
"$many" --joblog batch.joblog -- runs/one runs/two >/dev/null 2>&1 || status=$?
check "modes: the batch ends with status 1" test "$status" = 1
check "modes: the job log and the logs are of mode 600" same_text "600 batch.joblog
600 batch.logs/.fluxcombiner-many
600 batch.logs/1-one.status
600 batch.logs/1-one.stderr
600 batch.logs/1-one.stdout
600 batch.logs/2-two.status
600 batch.logs/2-two.stderr
600 batch.logs/2-two.stdout
" <(find batch.joblog batch.logs -type f -printf '%m %p\n' | sort)
cd "$work"
finish
