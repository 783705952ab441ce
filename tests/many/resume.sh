#!/usr/bin/env bash
# --resume-failed with --joblog, as GNU parallel means it: only the directories the job
# log does not show done (failed, stopped, or not run) run again, under their numbers,
# the job log is added to and the logs of the runs done are kept. And a job log reused
# without it replaces the earlier logs without waiting for them to be removed.
# Usage: resume.sh TOOL FLUXCOMBINER-MANY
source "$(dirname "$0")/common.sh"
unset FLUXCOMBINER  # the tool in process

names=(one two three four five six)
for ((i = 0; i < 6; i++)); do make_good "${names[i]}" "$i"; done
make_failing two 1 >/dev/null    # a weight not a real
make_failing five 3 >/dev/null   # no control file
status=0
"$many" -j 1 --joblog b.joblog -- "${names[@]}" >out 2>err || status=$?
check "a first batch: status 1, two failures" test "$status" = 1
check "... its rows" same_text $'1 0 0\n2 2 0\n3 0 0\n4 0 0\n5 2 0\n6 0 0\n' <(joblog_rows b.joblog)
for d in one three four six; do snapshot "$d" >"$d.snapshot"; done
cp b.logs/1-one.stdout one.stdout
# The two mended.
make_good two 1
rm five/fluxcombiner.in && make_good five 4
status=0
"$many" --joblog b.joblog --resume-failed -- "${names[@]}" >out 2>err || status=$?
check "resumed: status 0, nothing printed" test "$status" = 0 -a ! -s out -a ! -s err
check "... the two failed ran again, under their numbers, added to the job log" \
  same_text $'1 0 0\n2 0 0\n2 2 0\n3 0 0\n4 0 0\n5 0 0\n5 2 0\n6 0 0\n' <(joblog_rows b.joblog)
check "... one header line" test "$(grep -c '^Seq' b.joblog)" = 1
for d in one three four six; do
  check "... $d (done) not run again" same_list "$d.snapshot" <(snapshot "$d")
done
check "... two and five merged" test -s two/out.dat -a -s five/out.dat
check "... the logs of the runs done kept" same_file one.stdout b.logs/1-one.stdout
check "... those run again rewritten" same_text "" b.logs/2-two.stderr
cp b.joblog b.joblog.before
status=0
"$many" --joblog b.joblog --resume-failed -- "${names[@]}" >out 2>err || status=$?
check "resumed when all is done: status 0, nothing printed" \
  test "$status" = 0 -a ! -s out -a ! -s err
check "... the job log unchanged" same_file b.joblog.before b.joblog

# A batch that stopped part way: a job log with rows for the first three (the last cut
# short while it was written, as when the batch was killed then) and a stopped run
# (signal 15) runs the rest.
{
  head -1 b.joblog.before
  printf '1\t:\t1797640000.000\t   0.001\t0\t0\t0\t0\tone\n'
  printf '2\t:\t1797640000.000\t   0.001\t0\t0\t0\t15\ttwo\n'
  printf '3\t:\t1797640000.000\t   0.001\t0\t0\t0\t0\tthr'
} >c.joblog
for d in "${names[@]}"; do snapshot "$d" >"$d.snapshot"; done
status=0
"$many" --joblog c.joblog --resume-failed -- "${names[@]}" >out 2>err || status=$?
check "after a stop: status 0" test "$status" = 0
check "... one alone not run again" same_list one.snapshot <(snapshot one)
check "... the row cut short cut off, the rows added whole" \
  same_text $'1 0 0\n2 0 0\n2 0 15\n3 0 0\n4 0 0\n5 0 0\n6 0 0\n' <(joblog_rows c.joblog)
# Without a job log, --resume-failed runs them all and starts one.
rm -rf d.joblog d.logs
"$many" --joblog d.joblog --resume-failed -- one two >out 2>err
check "no job log yet: all run, a job log started" same_text $'1 0 0\n2 0 0\n' <(joblog_rows d.joblog)

# Refused, with nothing run and the job log as it was.
refused_case() {  # refused_case MESSAGE ARGUMENT...
  local expected=$1 status=0
  shift
  for d in "${names[@]}"; do snapshot "$d" >"$d.snapshot"; done
  cp b.joblog b.joblog.before
  "$many" "$@" >out 2>err || status=$?
  check "refused ($*): status 2" test "$status" = 2
  check "refused ($*): the message" same_text "fluxcombiner-many: $expected"$'\n' <(head -1 err)
  for d in "${names[@]}"; do
    check "refused ($*): $d untouched" same_list "$d.snapshot" <(snapshot "$d")
  done
  check "refused ($*): the job log as it was" same_file b.joblog.before b.joblog
}
refused_case "the job log b.joblog names one as directory 1, not six: give the list of the batch it logged" \
  --joblog b.joblog --resume-failed -- six five four three two one
refused_case "the job log b.joblog has a row for directory 3 of a batch of 2: give the list of the batch it logged" \
  --joblog b.joblog --resume-failed -- one two
printf 'not a job log\n' >e.joblog
refused_case "the job log e.joblog is not a job log of fluxcombiner-many (its first line names other columns)" \
  --joblog e.joblog --resume-failed -- one
refused_case "--resume-failed needs --joblog: the job log of the batch to resume" --resume-failed one

# A job log reused without --resume-failed: the earlier logs are renamed aside and removed
# while the batch runs; the batch's own logs alone are left, and nothing beside them.
(cd b.logs && seq -f 'old-%g.stdout' 0 2999 | xargs touch)
ls -A >before.listing
status=0
"$many" --joblog b.joblog -- one three >out 2>err || status=$?
check "a job log reused: status 0" test "$status" = 0
check "... the new logs alone" same_text $'.fluxcombiner-many\n1-one.status\n1-one.stderr\n1-one.stdout\n2-three.status\n2-three.stderr\n2-three.stdout\n' <(ls -A b.logs)
check "... nothing left beside them" same_file before.listing <(ls -A)
finish
