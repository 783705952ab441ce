#!/usr/bin/env python3
"""The README's first run and first report, as a newcomer gets them.

usage: readme_example.py README.md EXAMPLE-DIR FLUXCOMBINER FLUXCOMBINER-REPORT

The README shows a first report as a code block beginning with the command a newcomer
types at the top of the source tree, `$ PATH/fluxcombiner-report DIR`. This copies
EXAMPLE-DIR (examples/two-nights) into a fresh tree as DIR, runs the tool there, and
checks what the README shows: the tool's standard output, the lines of the result it
quotes with their numbers and the result's line count (the worked example, the code
block beginning "-- Running fluxcombiner in "), and the whole report, run as shown from
the top of the fresh tree. Prints each difference and exits 1 if there is any.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

REPORT_COMMAND = re.compile(r"^\$ \S*fluxcombiner-report (\S+)$")


def code_blocks(text):
    """The contents of every fenced code block, as lists of lines."""
    return [m.group(1).split("\n") for m in re.finditer(r"^```[^\n]*\n(.*?)\n```$", text,
                                                        re.MULTILINE | re.DOTALL)]


def main(argv):
    if len(argv) != 5:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    readme, example, tool, report = (os.path.abspath(a) for a in argv[1:])
    with open(readme, encoding="utf-8") as f:
        blocks = code_blocks(f.read())
    run_blocks = [b for b in blocks if b and b[0].startswith("-- Running fluxcombiner in ")]
    report_blocks = [b for b in blocks if b and REPORT_COMMAND.match(b[0])]
    problems = []
    if len(run_blocks) != 1 or len(report_blocks) != 1:
        print("README: expected one worked example and one block beginning "
              f"'$ PATH/fluxcombiner-report DIR', "
              f"found {len(run_blocks)} and {len(report_blocks)}")
        return 1

    with tempfile.TemporaryDirectory() as top:
        shown_dir = REPORT_COMMAND.match(report_blocks[0][0]).group(1)
        if os.path.isabs(shown_dir) or os.pardir in shown_dir.split("/"):
            print(f"README: the first report's directory {shown_dir!r} is not inside the tree")
            return 1
        run_dir = os.path.join(top, shown_dir)
        shutil.copytree(example, run_dir)
        run = subprocess.run([tool], cwd=run_dir, capture_output=True, text=True, check=False)
        if (run.returncode, run.stderr) != (0, ""):
            problems.append(f"the run ended with status {run.returncode}: {run.stderr}")
        with open(os.path.join(run_dir, "combined.dat"), encoding="utf-8") as f:
            result = f.read().split("\n")[:-1]

        # The worked example: the tool's output, then lines of the result with their numbers.
        after_start = run_blocks[0][1:]
        ends = [i for i, line in enumerate(after_start) if line.startswith("-- ")]
        shown_output = after_start[:ends[0] if ends else len(after_start)]
        if shown_output != run.stdout.split("\n")[:-1]:
            problems.append(f"the worked example shows the output {shown_output}, "
                            f"the run prints {run.stdout.splitlines()}")
        for line in run_blocks[0]:
            held = re.match(r"^-- .*/combined\.dat holds (\d+) lines", line)
            if held and int(held.group(1)) != len(result):
                problems.append(f"the worked example says {held.group(1)} lines, "
                                f"the result holds {len(result)}")
            numbered = re.match(r"^ +(\d+): (.*)$", line)
            if numbered:
                n = int(numbered.group(1))
                actual = result[n - 1] if n <= len(result) else "(no such line)"
                if numbered.group(2) != actual:
                    problems.append(f"the worked example shows line {n} as {numbered.group(2)!r}, "
                                    f"the result holds {actual!r}")

        # The first report, run from the top of the tree as the README shows it.
        shown_report = report_blocks[0][1:]
        described = subprocess.run([report, shown_dir], cwd=top,
                                   capture_output=True, text=True, check=False)
        if (described.returncode, described.stderr) != (0, ""):
            problems.append(f"the report ended with status {described.returncode}: "
                            f"{described.stderr}")
        actual_report = described.stdout.split("\n")[:-1]
        if shown_report != actual_report:
            for i in range(max(len(shown_report), len(actual_report))):
                shown = shown_report[i] if i < len(shown_report) else "(nothing)"
                actual = actual_report[i] if i < len(actual_report) else "(nothing)"
                if shown != actual:
                    problems.append(f"the README's report differs at its line {i + 1}: it shows "
                                    f"{shown!r}, the report prints {actual!r}")
                    break

    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
