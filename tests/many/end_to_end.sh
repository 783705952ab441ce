#!/usr/bin/env bash
# fluxcombiner-many over 300 working directories, good ones and failing ones, with names
# holding blanks, quotes, a leading dash, shell and parallel syntax and control characters,
# some nested and some given by absolute path. Each directory is also copied beforehand
# and the tool run there directly: the batch must leave every directory exactly as the
# direct run left its copy, log each run's output and error as the direct run printed
# them, and list every failing directory with its diagnostic.
# Usage: end_to_end.sh TOOL FLUXCOMBINER-MANY
source "$(dirname "$0")/common.sh"

patterns=(
  'plain %d' "it's %d" 'say "%d"' '-lead %d' '--%d' '-j%d' '$HOME %d' 'star * %d'
  'back\slash %d' $'tab\t%d' $'new\nline %d' '{} %d' '{#} %d' '::: %d' 'ünï %d'
  'semi; %d' '& (%d) |' '`tick` %d' '%d.' '.%d'
)
mkdir runs
dirs=() failing=() expected_added=()
for ((i = 1; i <= 300; i++)); do
  printf -v name -- "${patterns[(i + i / 10) % ${#patterns[@]}]}" "$i"
  case $((i % 7)) in
    0) path="nest ed/'deep'/$name" ;;
    1) path="$work/runs/$name" ;;  # an absolute name
    *) path=$name ;;
  esac
  dirs+=("$path")
  if ((i % 10 == 3)); then
    failing+=("$i")
    while read -r created; do expected_added+=("$path/$created"); done < <(
      cd runs && make_failing "$path" $((i / 10)))
  else
    (cd runs && make_good "$path" "$i")
    expected_added+=("$path/out.dat")
  fi
done
snapshot runs >before.snapshot
cp -a runs copy

# The direct runs, one per copy.
mkdir direct
for ((i = 1; i <= 300; i++)); do
  dir=${dirs[i - 1]}
  [[ $dir != "$work/runs/"* ]] || dir=$work/copy/${dir#"$work/runs/"}
  (cd copy && run_direct "$dir" "$work/direct/$i")
done
for ((i = 1; i <= 300; i++)); do
  status=$(<"direct/$i.status")
  if ((i % 10 == 3)); then
    # A control file of a mistaken shape (a comment line, all on one line) gets a hint.
    lines=1
    if ((i / 10 % 7 >= 5)); then lines=2; fi
    check "direct run $i fails with status 2 and $lines diagnostic lines" \
      test "$status" = 2 -a "$(wc -l <"direct/$i.err")" = "$lines"
    check "direct run $i's diagnostic begins with fluxcombiner:" \
      grep -q '^fluxcombiner: ' "direct/$i.err"
    if ((lines == 2)); then
      check "direct run $i's second line is the hint" \
        grep -q '^fluxcombiner: hint: ' "direct/$i.err"
    fi
  else
    check "direct run $i succeeds" test "$status" = 0 -a ! -s "direct/$i.err"
  fi
done

# The batch, from inside runs/ (so that names beginning with a dash are given as they
# are), its job log outside.
status=0
(cd runs && env -u FLUXCOMBINER "$many" -j 4 --joblog ../batch.joblog -- "${dirs[@]}") \
  >batch.out 2>batch.err || status=$?
check "the batch ends with status 1" test "$status" = 1
check "the batch writes nothing on standard output" test ! -s batch.out

expected="fluxcombiner-many: ${#failing[@]} of 300 runs failed (logs in ../batch.logs):"$'\n'
for i in "${failing[@]}"; do
  while IFS= read -r line; do
    expected+="$(shown "${dirs[i - 1]}"): $line"$'\n'
  done <"direct/$i.err"
done
check "every failing directory is listed, in order, with its diagnostic" \
  same_text "$expected" batch.err

# Every directory as its directly run copy; nothing else changed.
check "each directory holds what a direct run left in its copy" \
  same_list <(contents copy) <(contents runs)
snapshot runs >after.snapshot
check "no file was changed or removed" \
  test -z "$(comm -z -23 before.snapshot after.snapshot | tr '\0' '\n')"
check "the only files added are the results and what the failing runs create" \
  same_list <(printf '%s\0' "${expected_added[@]#"$work/runs/"}" | sort -z) \
  <(comm -z -13 before.snapshot after.snapshot | sed -z -n 's/^f [0-7]* [0-9.]* //p' | sort -z)
check "the batch left only its job log and logs beside runs/" \
  same_text $'batch.joblog\nbatch.logs\n' <(ls -A | grep -v -x -e runs -e copy -e direct \
    -e before.snapshot -e after.snapshot -e batch.out -e batch.err)

# Each run's log holds what the direct run printed and its status; the job log has a row
# for each directory, with its exit status.
expected_logs=(.fluxcombiner-many) unlike=()
for ((i = 1; i <= 300; i++)); do
  log=$(log_name "$i" "${dirs[i - 1]}")
  expected_logs+=("$log.stdout" "$log.stderr" "$log.status")
  cmp -s "direct/$i.out" "batch.logs/$log.stdout" || unlike+=("$log.stdout")
  cmp -s "direct/$i.err" "batch.logs/$log.stderr" || unlike+=("$log.stderr")
  cmp -s "direct/$i.status" "batch.logs/$log.status" || unlike+=("$log.status")
done
check "each run's log holds its standard output, error and status (unlike: ${unlike[*]:0:4})" \
  test ${#unlike[@]} = 0
check "the job log has a row for each directory, with its status" \
  same_file <(for ((i = 1; i <= 300; i++)); do echo "$i $(<"direct/$i.status") 0"; done) \
  <(joblog_rows batch.joblog)
check "the logs are three files per run" \
  same_file <(printf '%s\n' "${expected_logs[@]}" | sort) <(ls -A batch.logs | sort)
finish
