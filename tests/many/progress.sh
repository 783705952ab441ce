#!/usr/bin/env bash
# fluxcombiner-many's progress line: on a terminal (a pseudo-terminal here), one line on
# standard error redrawn in place at most five times a second, with the directories done
# of all, the failures so far, the rate and the time left, and cleared before the report
# of the failed directories; nothing when standard error is not a terminal; --progress
# and --no-progress force it on and off.
# Usage: progress.sh TOOL FLUXCOMBINER-MANY
on_terminal=$(dirname "$(realpath -- "$0")")/on_terminal.py
source "$(dirname "$0")/common.sh"
# The terminal is a pseudo-terminal that Python's pty module makes: without Python, skipped.
type -P python3 >/dev/null || {
  echo "python3 (Debian package python3), which gives the test its terminal, is not installed: skipped"
  exit 77
}

# Runs that take a while, so that the line is redrawn as they end.
cat >slow-tool <<EOF
#!/bin/sh
sleep 0.4
exec "$tool"
EOF
chmod +x slow-tool
dirs=()
for i in 1 2 3 4 5 6; do
  make_good "d$i" "$i"
  dirs+=("d$i")
done
printf 'a.dat\nb.dat\n' >d4/fluxcombiner.in  # a weight that is not a real
(cd d4 && "$tool") >/dev/null 2>"$scratch/diagnostic" || true
report="fluxcombiner-many: 1 of 6 runs failed:
d4: $(<"$scratch/diagnostic")
"

# What a terminal shows: a progress line drawn as "\r LINE ESC[K" any number of times and
# then taken away ("\r ESC[K"), and after it the report (its line ends "\r\n" on a
# terminal). Checks each drawing and prints the drawings, one a line.
progress_lines() {  # progress_lines FILE REPORT-FILE
  python3 - "$1" "$2" <<'PYTHON'
import re, sys
data = open(sys.argv[1], "rb").read().decode()
report = open(sys.argv[2], "rb").read().decode()
if not data.endswith(report):
    sys.exit("the report does not come last, on lines of its own: %r" % data[-300:])
drawn = data[: len(data) - len(report)]
drawings = re.findall(r"\r([^\r\x1b]*)\x1b\[K", drawn)
if "".join("\r%s\x1b[K" % d for d in drawings) != drawn or not drawings or drawings[-1] != "":
    sys.exit("not only drawings of the line, ending with its clearing: %r" % drawn)
line = re.compile(r"fluxcombiner-many: (\d) of 6 done, (\d) failed(, \d+ runs/s(, \d+ s left)?)?$")
counts = []
for text in drawings[:-1]:
    if text == "":
        continue
    match = line.match(text)
    if not match:
        sys.exit("not a progress line: %r" % text)
    if 0 < int(match.group(1)) < 6 and not match.group(4):
        sys.exit("no rate or time left once runs are done: %r" % text)
    counts.append((int(match.group(1)), int(match.group(2))))
    print(text)
if counts != sorted(counts):
    sys.exit("the counts go back: %r" % counts)
PYTHON
}
on_a_terminal() {  # the report as a terminal shows it
  printf '%s' "$report" | sed 's/$/\r/'
}

# On a terminal: the line, redrawn as the runs end, then the report alone.
status=0
SECONDS=0
FLUXCOMBINER=$work/slow-tool python3 "$on_terminal" "$scratch/terminal" \
  "$many" -j 2 -- "${dirs[@]}" >out || status=$?
elapsed=$SECONDS
check "on a terminal: status 1" test "$status" = 1
check "on a terminal: nothing on standard output" test ! -s out
check "on a terminal: the line drawn, redrawn and cleared, then the report" \
  progress_lines "$scratch/terminal" <(on_a_terminal) >"$scratch/lines"
check "the first drawing counts nothing done" \
  same_text $'fluxcombiner-many: 0 of 6 done, 0 failed\n' <(head -n 1 "$scratch/lines")
check "the line shows the failure once the failing run has ended" \
  grep -q -E '^fluxcombiner-many: [4-6] of 6 done, 1 failed, [0-9]+ runs/s' "$scratch/lines"
check "at least three drawings as the runs end" test "$(wc -l <"$scratch/lines")" -ge 3
check "at most five drawings a second" test "$(wc -l <"$scratch/lines")" -le $((5 * elapsed + 6))
check "every directory was run" test -f d1/out.dat -a -f d6/out.dat
rm -f d*/out.dat

# On a terminal with --no-progress, and not on a terminal: the report alone.
FLUXCOMBINER=$work/slow-tool python3 "$on_terminal" "$scratch/terminal" \
  "$many" --no-progress -j 3 -- "${dirs[@]}" >out || true
check "--no-progress on a terminal: the report alone" same_file <(on_a_terminal) "$scratch/terminal"
FLUXCOMBINER=$work/slow-tool "$many" -j 3 -- "${dirs[@]}" >out 2>err || true
check "standard error not a terminal: the report alone" same_text "$report" err
# --progress when standard error is not a terminal: the line all the same.
FLUXCOMBINER=$work/slow-tool "$many" --progress -j 3 -- "${dirs[@]}" >out 2>err || true
check "--progress to a file: the line, then the report" progress_lines err <(printf '%s' "$report") >/dev/null
finish
