#!/usr/bin/env bash
# A batch that reports success has its results on the disk: once its runs are done,
# fluxcombiner-many flushes each file system that holds one of its directories or its
# logs, once (syncfs), in process and in each group it sends to a host; a file system that
# cannot be flushed fails the batch with a message. strace counts the calls and makes
# them fail.
# Usage: durable.sh TOOL FLUXCOMBINER-MANY
source "$(dirname "$0")/common.sh"
type -P strace >/dev/null || {
  echo "strace (Debian package strace), which counts and fails the flushes, is not installed: skipped"
  exit 77
}
strace -f -qq -o /dev/null true 2>/dev/null || {
  echo "strace cannot trace here (ptrace not permitted): skipped"
  exit 77
}
# LeakSanitizer, in a sanitize build, cannot work under a tracer: leaks are looked for by
# the other tests.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
syncfs_calls() {  # syncfs_calls TRACE: how many syncfs calls it shows, and their results
  grep -oE '(syncfs\([0-9]*\)|syncfs resumed>\)) *= [^ ]*' "$1" | sed -E 's/.*= /syncfs = /' | sort |
    uniq -c | sed 's/^ *//'
}

for i in 1 2 3 4; do make_good "fresh/d$i" "$i"; done
cp -a fresh copy
for i in 1 2 3 4; do run_direct "copy/d$i" "direct-$i"; done

# Directories and logs on one file system: one flush. A directory on a second one (a
# tmpfs, when /dev/shm is one) adds one.
cp -a fresh runs
status=0
strace -f -qq -o trace -e trace=syncfs "$many" --joblog batch.joblog -- runs/d1 runs/d2 runs/d3 \
  >out 2>err || status=$?
check "one file system: status 0, silent" test "$status" = 0 -a ! -s out -a ! -s err
check "one file system: one flush" same_text "1 syncfs = 0
" <(syncfs_calls trace)
other=
if [[ -d /dev/shm && -w /dev/shm && $(stat -c %d /dev/shm) != $(stat -c %d .) ]]; then
  other=$(mktemp -d /dev/shm/durable.XXXXXX)
  trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work" "$scratch" "$other"' EXIT
  cp -a fresh/d4 "$other/d4"
  rm -rf batch.joblog batch.logs
  status=0
  strace -f -qq -o trace -e trace=syncfs "$many" --joblog batch.joblog -- runs/d1 "$other/d4" \
    runs/d2 >out 2>err || status=$?
  check "two file systems: status 0" test "$status" = 0
  check "two file systems: one flush each" same_text "2 syncfs = 0
" <(syncfs_calls trace)
  check "two file systems: the result there" same_list <(contents copy/d4) <(contents "$other/d4")
else
  echo "no second file system at /dev/shm: the count over two not checked"
fi

# A flush that fails: the runs' results are there, but the batch does not report success.
rm -rf runs batch.joblog batch.logs
cp -a fresh runs
status=0
strace -f -qq -o trace -e trace=syncfs -e inject=syncfs:error=EIO "$many" \
  --joblog batch.joblog -- runs/d1 runs/d2 >out 2>err || status=$?
check "failed flush: status 1" test "$status" = 1
check "failed flush: the message names the place and the reason" same_text \
  "fluxcombiner-many: cannot flush the file system of batch.logs to its disk: Input/output error
" err
check "failed flush: the results are written all the same" \
  same_list <(contents copy/d1) <(contents runs/d1)

# Remote groups (through a stand-in for ssh that runs the command here, under $GROUP_WRAP
# when it is set): each group flushes where it ran, and the batch its logs.
cat >fake-ssh <<EOF2
#!/usr/bin/env bash
while [[ \$1 == -* ]]; do case \$1 in -[bcDEeFIiJLlmOoPpQRSWw]) shift 2 ;; *) shift ;; esac; done
shift
[[ \${1-} != -- ]] || shift
cd "$work" && exec \${GROUP_WRAP-} /bin/sh -c "\$*"
EOF2
chmod +x fake-ssh
printf '1/%s host-a\n1/%s host-b\n' "$work/fake-ssh" "$work/fake-ssh" >hosts
rm -rf runs batch.joblog batch.logs
cp -a fresh runs
status=0
env -u FLUXCOMBINER strace -f -qq -o trace -e trace=syncfs "$many" --sshloginfile hosts \
  --joblog batch.joblog -- "$work"/runs/d{1,2,3,4} >out 2>err || status=$?
check "remote: status 0, silent" test "$status" = 0 -a ! -s out -a ! -s err
check "remote: the results" same_list <(contents copy) <(contents runs)
check "remote: a flush in each of the four groups (two a host), one for the logs" same_text "5 syncfs = 0
" <(syncfs_calls trace)
rm -rf runs batch.joblog batch.logs
cp -a fresh runs
status=0
env -u FLUXCOMBINER GROUP_WRAP="strace -f -qq -o /dev/null -e trace=syncfs -e inject=syncfs:error=EIO" \
  "$many" --sshloginfile hosts --joblog batch.joblog -- "$work"/runs/d{1,2,3,4} >out 2>err ||
  status=$?
check "remote: a group's failed flush fails the batch" test "$status" = 1
check "remote: ... with the groups' messages" same_text "$(for i in 1 2 3 4; do
  echo "fluxcombiner-many: cannot flush the file system of $work/batch.logs to its disk: Input/output error"
done)
" err
check "remote: ... the results written all the same" same_list <(contents copy) <(contents runs)
finish
