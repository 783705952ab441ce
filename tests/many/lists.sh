#!/usr/bin/env bash
# Directories read from an argument file (--arg-file, - for standard input), a name a
# line or NUL-separated (-0): names of any bytes, more of them and longer than a command
# line can hold, in their order.
# Usage: lists.sh TOOL FLUXCOMBINER-MANY
source "$(dirname "$0")/common.sh"
unset FLUXCOMBINER  # the tool in process

# 12 000 directories with names of 200 bytes: 2.4 MB of names, beyond what one command
# line takes (ARG_MAX). Each is empty, so each run fails on its missing control file,
# which it creates empty: every directory shows that it ran, once.
mkdir many
tail=$(printf 'n%.0s' {1..194})
seq -f "many/%05g-$tail" 0 11999 | xargs -d '\n' mkdir
find many -mindepth 1 -maxdepth 1 -printf '%p\n' | sort >many.list
status=0
"$many" --arg-file many.list >out 2>err || status=$?
check "12 000 long names from a file: status 1 (every run fails)" test "$status" = 1
check "... every run reported" \
  same_text "fluxcombiner-many: 12000 of 12000 runs failed:"$'\n' <(head -1 err)
check "... each directory run once, in the order given" \
  same_file <(sed 's|$|: fluxcombiner: read_free on channel 24 (fluxcombiner.in), line 1: there is no control file here, so an empty one was created: run the tool in the working directory that holds it|' many.list) \
  <(tail -n +2 err)
check "... each holds the control file its run created" \
  test "$(find many -name fluxcombiner.in -empty | wc -l)" = 12000
check "... nothing on standard output" test ! -s out
rm -rf many many.list

# Names with blanks, quotes, a leading dash and a newline, NUL-separated on standard
# input; a name a line from a file, with blank lines skipped.
names=("plain" "it's here" "-dash" $'new\nline' '$HOME `x`')
mkdir fresh
for ((i = 0; i < ${#names[@]}; i++)); do make_good "fresh/${names[i]}" "$i"; done
cp -a fresh copy
for ((i = 0; i < ${#names[@]}; i++)); do run_direct "copy/${names[i]}" "direct-$i"; done
cp -a fresh runs
status=0
(cd runs && printf '%s\0' "${names[@]}" "" | "$many" -0 --arg-file - --joblog ../nul.joblog) \
  >out 2>err || status=$?
check "NUL-separated on standard input: status 0" test "$status" = 0
check "... nothing printed" test ! -s out -a ! -s err
check "... every directory as a direct run left it" same_list <(contents copy) <(contents runs)
check "... the job log names them in their order" \
  same_text "$(printf '%s\n' 1 2 3 4 5)"$'\n' <(joblog_rows nul.joblog | cut -d' ' -f1)
check "... under their numbers" test -f "nul.logs/4-new_line.status"
rm -rf runs
cp -a fresh runs
printf '%s\n\n' plain "it's here" -dash >lines.list
status=0
(cd runs && "$many" --arg-file=../lines.list) >out 2>err || status=$?
check "a name a line, blank lines skipped: status 0" test "$status" = 0
check "... the three named ran" test -f "runs/plain/out.dat" -a -f "runs/it's here/out.dat" \
  -a -f runs/-dash/out.dat
for i in 3 4; do
  check "... and not ${names[i]}" same_list <(contents "fresh/${names[i]}") <(contents "runs/${names[i]}")
done

# An empty list is a batch of no directories: status 0, nothing printed or written.
status=0
"$many" --joblog empty.joblog -a /dev/null >out 2>err || status=$?
check "an empty list: status 0, nothing printed" test "$status" = 0 -a ! -s out -a ! -s err
check "... no job log" test ! -e empty.joblog -a ! -e empty.logs

# Refused: status 2 and the message, nothing run.
printf 'runs/plain\0runs/-dash\0' >nul.list
refused_case() {  # refused_case MESSAGE ARGUMENT...
  local expected=$1 status=0
  shift
  "$many" "$@" >out 2>err || status=$?
  check "refused ($*): status 2" test "$status" = 2
  check "refused ($*): the message" same_text "fluxcombiner-many: $expected"$'\n' <(head -1 err)
  check "refused ($*): nothing run" same_list <(contents fresh) <(contents runs)
}
rm -rf runs
cp -a fresh runs
refused_case "the argument file nul.list holds a NUL byte: names separated by NUL bytes need -0 (--null)" \
  --arg-file nul.list
refused_case "cannot read the argument file no-such.list: No such file or directory" \
  --arg-file no-such.list
refused_case "directories on the command line and --arg-file together: give one or the other" \
  --arg-file lines.list runs/plain
refused_case "-0 (--null) goes with --arg-file" -0 runs/plain
refused_case "--arg-file needs a file name" --arg-file= 
finish
