"""The stacking example, examples/five-exposures/stack_exposures.py, runs as doc/stack.md
says: from any directory, the cosmic ray rejected, its figure saved, nothing written beside
the example."""

import os
import pathlib
import subprocess
import sys

import pytest

pytest.importorskip("matplotlib")
pytest.importorskip("specutils")

SOURCE = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = SOURCE / "examples" / "five-exposures" / "stack_exposures.py"


def tree(path: pathlib.Path) -> dict:
    return {p.relative_to(path): p.stat().st_mtime_ns for p in sorted(path.rglob("*"))}


def test_the_example_rejects_the_cosmic_ray_and_writes_only_its_figure(tmp_path):
    before = tree(SOURCE / "examples")
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    temporary = tmp_path / "temporary"
    temporary.mkdir()
    figure = tmp_path / "figure.png"
    env = {**os.environ, "TMPDIR": str(temporary), "MPLCONFIGDIR": str(tmp_path / "mpl"),
           "MPLBACKEND": "Agg"}
    done = subprocess.run([sys.executable, "-B", str(SCRIPT), str(figure)], cwd=elsewhere,
                          capture_output=True, text=True, env=env, check=False)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [
        "at 6555.00 Angstrom: no rejection 91.6 erg / (Angstrom cm2 s) from 5 exposures, "
        "sigma rejection 49.5 erg / (Angstrom cm2 s) from 4",
        "uncertainty of the stack: 0.506 (StdDevUncertainty)",
        f"figure saved as {figure}",
    ]
    assert figure.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert list(elsewhere.iterdir()) == [] and list(temporary.iterdir()) == []
    assert tree(SOURCE / "examples") == before
    # The guide shows what the script prints.
    guide = (SOURCE / "doc" / "stack.md").read_text(encoding="utf-8")
    assert "\n".join(done.stdout.splitlines()[:2]) in guide
