#!/usr/bin/env bash
# fluxcombiner-many's command line, where it finds the tool, its log directory, and how
# it reports runs that fail in ways other than the tool's own diagnostic.
# Usage: options.sh TOOL FLUXCOMBINER-MANY
source "$(dirname "$0")/common.sh"

make_good good1 1
make_good good2 2
snapshot good1 >good1.snapshot

# Command lines that are refused: status 2, the message (followed by the usage where the
# command line itself is wrong), no run, nothing written.
usage="usage: fluxcombiner-many [-j N] [--joblog FILE [--resume-failed]] [--per-job K]
                         [--sshloginfile FILE] [--progress | --no-progress] [--] DIR...
       fluxcombiner-many [OPTION...] [-0] --arg-file FILE
       fluxcombiner-many --help | --version
"
usage_case() {  # usage_case EXPECTED-MESSAGE ARGUMENT...
  local expected=$1 status=0
  shift
  "$many" "$@" >"$scratch/out" 2>"$scratch/err" || status=$?
  check "refused ($*): status 2" test "$status" = 2
  if [[ $(wc -l <"$scratch/err") -gt 1 ]]; then
    check "refused ($*): the message and the usage" \
      same_text "$expected"$'\n'"$usage"$'Try \'fluxcombiner-many --help\'.\n' "$scratch/err"
  else
    check "refused ($*): the message" same_text "$expected"$'\n' "$scratch/err"
  fi
  check "refused ($*): nothing on standard output" test ! -s "$scratch/out"
  check "refused ($*): the directory untouched" same_list "$work/good1.snapshot" <(snapshot "$work/good1")
  check "refused ($*): no job log or logs" \
    test ! -e fluxcombiner-many.joblog -a ! -e fluxcombiner-many.logs -a ! -e x.logs
}
usage_case "fluxcombiner-many: no directory to run"
usage_case "fluxcombiner-many: no directory to run" --
usage_case "fluxcombiner-many: -j needs a whole number from 1, not 0" -j 0 good1
usage_case "fluxcombiner-many: -j needs a whole number from 1, not x" -jx good1
usage_case "fluxcombiner-many: -j needs a whole number from 1, not 2.5" --jobs=2.5 good1
usage_case "fluxcombiner-many: --per-job needs a whole number from 1, not 0" --per-job=0 good1
usage_case "fluxcombiner-many: --joblog needs a value" --joblog
usage_case "fluxcombiner-many: --joblog needs a file name" --joblog - good1
usage_case "fluxcombiner-many: unknown option -x (a directory whose name begins with - goes after --)" \
  -x good1
usage_case "fluxcombiner-many: a directory name is empty" good1 ''
# Over hosts a directory given twice refuses the batch (in one process it refuses that
# entry alone: the test many.links).
ln -s good1 link1
: >hosts
usage_case "fluxcombiner-many: link1 is the directory ./good1 again" \
  --sshloginfile hosts --joblog x.joblog ./good1 good2 link1
usage_case "fluxcombiner-many: cannot read the SSH login file no-such-file" \
  --sshloginfile no-such-file good1
FLUXCOMBINER=/no/such/tool usage_case \
  "fluxcombiner-many: FLUXCOMBINER=/no/such/tool is not an executable file" good1
FLUXCOMBINER=not-on-path usage_case \
  "fluxcombiner-many: FLUXCOMBINER=not-on-path is not an executable file" good1
# The job log or its logs inside a directory to run, or below it.
usage_case "fluxcombiner-many: the job log ./x or its logs ./x.logs would lie in the directory .;"\
" give --joblog a place outside the directories" --joblog ./x good1 .
# A job log that is a symbolic link into a directory to run would be written there.
ln -s good1/a.dat linked.joblog
usage_case "fluxcombiner-many: the job log linked.joblog is a symbolic link to $work/good1/a.dat,"\
" which lies in the directory good1; give --joblog a place outside the directories" \
  --joblog linked.joblog good2 good1
check "... no log directory made for it" test ! -e linked.logs
# A directory to run inside the log directory of an earlier batch, which this batch would
# replace.
FLUXCOMBINER=/bin/true "$many" --joblog earlier.joblog good2
make_good earlier.logs/inside 3
snapshot earlier.logs >earlier.snapshot
usage_case "fluxcombiner-many: earlier.logs/inside lies in earlier.logs, the log directory of an"\
" earlier batch, which this batch would replace; move it or give another --joblog" \
  --joblog earlier.joblog good1 earlier.logs/inside
check "... the earlier logs and the directory in them kept" \
  same_list earlier.snapshot <(snapshot earlier.logs)
rm -rf earlier.joblog earlier.logs earlier.snapshot
# A job log that is a hard link to a file is replaced, not written over.
ln good2/a.dat linked-hard.joblog
snapshot good2 >good2.snapshot
FLUXCOMBINER=/bin/true "$many" --joblog linked-hard.joblog good1
check "a job log that is a hard link: the file it shared kept" same_list good2.snapshot <(snapshot good2)
check "... and the job log a new file" same_text $'1 0 0\n' <(joblog_rows linked-hard.joblog)
rm -rf linked-hard.* good2.snapshot
# A job log that cannot be written refuses the batch before the earlier batch's logs are
# replaced.
FLUXCOMBINER=/bin/true "$many" --joblog unwritable.joblog good2
rm unwritable.joblog && mkdir unwritable.joblog
contents unwritable.logs >unwritable.contents
usage_case "fluxcombiner-many: cannot write the job log unwritable.joblog: Is a directory" \
  --joblog unwritable.joblog good1
check "... the earlier logs kept" same_list unwritable.contents <(contents unwritable.logs)
rm -rf unwritable.*
: >hosts
usage_case "fluxcombiner-many: --sshloginfile needs --joblog: the hosts write the runs' logs into"\
" its log directory" --sshloginfile hosts good1
cd good1
usage_case "fluxcombiner-many: the job log batch.joblog or its logs batch.logs"\
" would lie in the directory ..; give --joblog a place outside the directories" \
  --joblog batch.joblog ../good2 ..
usage_case "fluxcombiner-many: the job log sub/deeper.joblog or its logs sub/deeper.logs would lie"\
" in the directory ../good1; give --joblog a place outside the directories" \
  --joblog sub/deeper.joblog ../good1
check "... no directory made for them" test ! -e sub
cd "$work"

# --help and -h print the usage and the help on standard output, --version the version.
for option in --help -h; do
  status=0
  "$many" "$option" good1 >out 2>err || status=$?
  check "$option: status 0, nothing on standard error" test "$status" = 0 -a ! -s err
  check "$option: the usage first, then the help" same_text "$usage" <(head -n 4 out)
  check "$option: the help names the manual page" grep -q 'See fluxcombiner-many(1)' out
done
status=0
"$many" --version >out 2>err || status=$?
check "--version: status 0, nothing on standard error" test "$status" = 0 -a ! -s err
check "--version: the program and its version" grep -q -x 'fluxcombiner-many [0-9][0-9.]*' out

# A batch that succeeds: status 0, nothing printed, and by default no job log or logs:
# nothing is left in the current directory.
ls -A >"$scratch/before"
status=0
"$many" good1 good2 >out 2>err || status=$?
check "a successful batch ends with status 0" test "$status" = 0
check "a successful batch prints nothing" test ! -s out -a ! -s err
check "by default no job log or logs" same_file <({ cat "$scratch/before"; echo err; echo out; } | sort -u) <(ls -A)
# With --joblog, a row a directory and each run's logs beside it.
"$many" --joblog fluxcombiner-many.joblog good1 good2 >out 2>err
check "the job log's log directory" \
  same_text $'.fluxcombiner-many\n1-good1.status\n1-good1.stderr\n1-good1.stdout\n2-good2.status\n2-good2.stderr\n2-good2.stdout\n' \
  <(ls -A fluxcombiner-many.logs)
check "the job log has a row each" same_text $'1 0 0\n2 0 0\n' <(joblog_rows fluxcombiner-many.joblog)
check "the job log's columns are GNU parallel's" same_text \
  $'Seq\tHost\tStarttime\tJobRuntime\tSend\tReceive\tExitval\tSignal\tCommand\n' \
  <(head -n 1 fluxcombiner-many.joblog)
check "a successful run's log holds the names it echoed" \
  same_text $'a.dat\nb.dat\n' fluxcombiner-many.logs/1-good1.stdout
# A second batch replaces the logs of the first.
"$many" --joblog fluxcombiner-many.joblog good2 >out 2>err
check "a second batch replaces the first one's logs" \
  same_text $'.fluxcombiner-many\n1-good2.status\n1-good2.stderr\n1-good2.stdout\n' \
  <(ls -A fluxcombiner-many.logs)
# A directory of that name that holds no logs of a batch is left alone.
mkdir keep.logs && echo mine >keep.logs/notes
status=0
"$many" --joblog keep.joblog good1 >out 2>err || status=$?
check "a log directory's name taken by another directory: status 2" test "$status" = 2
check "... the message" same_text \
  "fluxcombiner-many: keep.logs exists and is not a log directory of fluxcombiner-many; move it or give another --joblog"$'\n' err
check "... and that directory is kept" same_text $'notes\n' <(ls -A keep.logs)

# What runs: the tool's own code in this process, whatever fluxcombiner lies beside the
# program or on PATH, unless FLUXCOMBINER names a program (a path, or a name looked up on
# PATH). Stand-ins print who they are.
stand_in() {  # stand_in PATH NAME
  mkdir -p "$(dirname "$1")"
  printf '#!/bin/sh\necho %s\n' "$2" >"$1"
  chmod +x "$1"
}
stand_in beside/fluxcombiner beside
stand_in onpath/fluxcombiner on-path
stand_in named/other-tool named
cp "$many" beside/fluxcombiner-many
lookup_case() {  # lookup_case EXPECTED-OUTPUT [FLUXCOMBINER]
  local expected=$1
  rm -rf lookup.joblog lookup.logs good1/out.dat
  if (($# > 1)); then
    env FLUXCOMBINER="$2" PATH="$work/onpath:$work/named:$PATH" beside/fluxcombiner-many \
      --joblog lookup.joblog good1
  else
    env -u FLUXCOMBINER PATH="$work/onpath:$PATH" beside/fluxcombiner-many --joblog lookup.joblog good1
  fi
  check "what runs (${2-in process})" same_text "$expected" lookup.logs/1-good1.stdout
}
lookup_case $'a.dat\nb.dat\n'
check "... and it wrote the result" test -f good1/out.dat
lookup_case $'named\n' "$work/named/other-tool"
lookup_case $'named\n' other-tool
check "... and wrote no result" test ! -e good1/out.dat
# A program and a job log whose paths hold blanks and quotes.
stand_in "tool's \"dir\"/fluxcombiner" odd-path
mkdir "log's dir"
env FLUXCOMBINER="$work/tool's \"dir\"/fluxcombiner" "$many" --joblog "log's dir/b.joblog" good1
check "a program and logs at odd paths" same_text $'odd-path\n' "log's dir/b.logs/1-good1.stdout"
# Failures without the tool's diagnostic: a directory that cannot be entered, a run killed
# by a signal, a run ending silently, a run writing many lines.
mkdir odd
printf '#!/bin/sh\nexit 3\n' >odd/silent
printf '#!/bin/sh\nkill -9 $$\n' >odd/killed
printf '#!/bin/sh\nfor i in 1 2 3 4 5 6 7 8; do echo "line $i" >&2; done\nexit 2\n' >odd/chatty
chmod +x odd/*
: >not-a-dir
# Without logs the report says nothing of them; with --joblog it names where they are.
report_case() {  # report_case STAND-IN DIR EXPECTED-REPORT-LINES [OPTION...]
  local status=0 stand_in=$1 dir=$2 expected=$3
  shift 3
  rm -rf fluxcombiner-many.joblog fluxcombiner-many.logs
  FLUXCOMBINER=$work/odd/$stand_in "$many" "$@" "$dir" >out 2>err || status=$?
  check "reported ($stand_in in $dir $*): status 1" test "$status" = 1
  check "reported ($stand_in in $dir $*)" same_text "$expected" err
}
report_case silent good1 "fluxcombiner-many: 1 of 1 runs failed:
good1: ended with status 3 and no message
"
report_case killed good1 "fluxcombiner-many: 1 of 1 runs failed:
good1: stopped by signal 9
"
report_case chatty good1 "fluxcombiner-many: 1 of 1 runs failed:
good1: line 1
good1: line 2
good1: line 3
good1: line 4
good1: line 5
good1: ... (3 more lines)
"
report_case chatty good1 "fluxcombiner-many: 1 of 1 runs failed (logs in fluxcombiner-many.logs):
good1: line 1
good1: line 2
good1: line 3
good1: line 4
good1: line 5
good1: ... (3 more lines in fluxcombiner-many.logs/1-good1.stderr)
" --joblog fluxcombiner-many.joblog
rm -rf fluxcombiner-many.joblog fluxcombiner-many.logs
status=0
env -u FLUXCOMBINER "$many" no-such-dir >out 2>err || status=$?
check "a directory that cannot be entered: status 1" test "$status" = 1
check "a directory that cannot be entered: the shell's message" \
  grep -q "^no-such-dir: .*cd: $work/no-such-dir: No such file or directory\$" err
# A directory without search permission cannot be entered: listed with the shell's cd
# message and its status, in process as for a program FLUXCOMBINER names. As root (who
# may enter any directory) the batch runs as nobody, where nobody can reach the program.
make_good locked 3
chmod 0644 locked
as_user=()
if ((EUID == 0)) && command -v setpriv >/dev/null; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  chmod 0755 "$work"
fi
if ((EUID != 0)) || { ((${#as_user[@]} > 0)) && "${as_user[@]}" test -x "$many" -a -x "$tool"; }; then
  for program in in-process "$tool"; do
    status=0
    if [[ $program == in-process ]]; then
      "${as_user[@]}" env -u FLUXCOMBINER "$many" locked >out 2>err || status=$?
    else
      "${as_user[@]}" env FLUXCOMBINER="$program" "$many" locked >out 2>err || status=$?
    fi
    check "a directory without search permission ($program): status 1" test "$status" = 1
    check "a directory without search permission ($program): the cd message" same_text \
      "fluxcombiner-many: 1 of 1 runs failed:
locked: cd: $work/locked: Permission denied
" err
  done
else
  echo "no user without privileges to run as: the directory without search permission is not tried"
fi
chmod 0755 locked
finish
