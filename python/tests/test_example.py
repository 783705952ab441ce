"""The guide's Python example is examples/python/plot_two_nights.py, word for word, and
runs as it says: from any directory, its figure saved to a file, nothing written beside the
example."""

import os
import pathlib
import re
import subprocess
import sys

import pytest

from support import EXAMPLE

pytest.importorskip("matplotlib")

SOURCE = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = SOURCE / "examples" / "python" / "plot_two_nights.py"
GUIDE = SOURCE / "doc" / "python.md"


def tree(path: pathlib.Path) -> dict:
    return {p.relative_to(path): p.stat().st_mtime_ns for p in sorted(path.rglob("*"))}


def test_the_guide_shows_the_script():
    text = GUIDE.read_text(encoding="utf-8")
    section = text.split("\n## An example\n", 1)[1].split("\n## ", 1)[0]
    blocks = re.findall(r"^```python\n(.*?)^```$", section, re.MULTILINE | re.DOTALL)
    assert blocks == [SCRIPT.read_text(encoding="utf-8")]


@pytest.mark.parametrize("given", [True, False], ids=["figure named", "figure by default"])
def test_the_example_runs_from_anywhere_and_writes_only_its_figure(tmp_path, given):
    before = tree(SOURCE / "examples")
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    temporary = tmp_path / "temporary"
    temporary.mkdir()
    figure = tmp_path / "figure.png" if given else temporary / "two-nights.png"
    env = {**os.environ, "TMPDIR": str(temporary), "MPLCONFIGDIR": str(tmp_path / "mpl"),
           "MPLBACKEND": "Agg"}
    done = subprocess.run([sys.executable, "-B", str(SCRIPT)] + ([str(figure)] if given else []),
                          cwd=elsewhere, capture_output=True, text=True, env=env, check=False)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [
        "HD163296 20260102 | blue arm seeing 1.1 | blue arm seeing 0.8",
        "148 of 300 points merged",
        f"figure saved as {figure}",
    ]
    assert figure.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert list(elsewhere.iterdir()) == []
    assert sorted(p.name for p in temporary.iterdir()) == (["two-nights.png"] if not given
                                                          else [])
    assert tree(SOURCE / "examples") == before
    assert sorted(p.name for p in EXAMPLE.iterdir()) == ["fluxcombiner.in", "night1.dat",
                                                         "night2.dat"]
