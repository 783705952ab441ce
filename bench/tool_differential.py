#!/usr/bin/python3
"""tool_differential.py OLD NEW [COUNT] [SEED]: runs two builds of fluxcombiner on COUNT
(default 3000) generated working directories and reports every directory where they
differ in exit status (a signal as 128 + its number), standard output, standard error or
the files left behind (names, kinds, contents and mode bits). Each build runs in its own
copy of each directory. The directories mix sound runs with the faults a user makes: bad
or missing control values, inputs that are missing, empty, cut, too long, unsorted or not
numbers, results that name an input, the control file or a directory, results in
directories that do not exist, read-only results and earlier results. Exits with 1 where
any directory differs, 0 where none does.

For a change that must leave the tool's behaviour as it was, run it on the build before
and the build after: `bench/tool_differential.py /tmp/old/fluxcombiner
build/default/app/fluxcombiner`."""

import concurrent.futures
import os
import random
import shutil
import stat
import subprocess
import sys
import tempfile


def number(rng):
    kind = rng.random()
    if kind < 0.99:
        return repr(round(rng.uniform(-1e4, 1e4), rng.randint(0, 6)))
    return rng.choice(["1.5E-14", "-0.0", "NaN", "Inf", "1e39", "1d3", "0x10", "  7 ",
                       "1,5", "abc", "", "2.", ".5", "+3", "1.70875E-14"])


def spectrum(rng):
    n = rng.choice([0, 1, 2, 3, 5, 10, 50, 300, 2068, 2069] + [rng.randint(3, 2068)] * 30)
    declared = n if rng.random() < 0.95 else rng.choice([n + 1, max(n - 1, 0), -1, 3000, 0])
    header = [str(declared)] + [rng.choice(["'a'", "b", "'obj x'", "c"]) if k % 2 == 0
                                else number(rng) for k in range(8)] + ["'note'"]
    if rng.random() < 0.03:
        header = header[:rng.randint(1, 9)]
    lines = [" ".join(header)]
    x = rng.uniform(3000, 5000)
    step = rng.choice([1.0, 0.5, -1.0, 2.5])
    faulty = rng.random() < 0.1
    for _ in range(n):
        x += step if rng.random() < 0.95 else -step * 3
        y = number(rng) if faulty else repr(round(rng.uniform(-1e4, 1e4), rng.randint(0, 6)))
        lines.append(f"{x:.6g} {y}" if rng.random() < 0.9995 or not faulty else y)
    text = "\n".join(lines) + "\n"
    if rng.random() < 0.03:
        text = text[:rng.randint(0, len(text))]
    return text


def make_directory(path, rng):
    names = ["a.dat", "b.dat", "out.dat", "sub/out.dat", "a.dat", "fluxcombiner.in",
             "missing/x.dat", "sub", "ro.dat", "  spaced.dat  ", "x" * 90]
    first = rng.choice(["a.dat"] * 30 + ["none.dat", "sub"])
    second = rng.choice(["b.dat"] * 30 + ["a.dat", "none.dat"])
    out = rng.choice(["out.dat"] * 20 + names)
    weights = [rng.choice(["1", "1.0", "0.5", "2", "0.25"]) if rng.random() < 0.95 else
               rng.choice(["0", "-1", "abc", "1e39", "", "3 4"]) for _ in range(2)]
    control = [first, weights[0], second, weights[1], out]
    if rng.random() < 0.03:
        control = control[:rng.randint(0, 4)]
    os.makedirs(path)
    os.mkdir(os.path.join(path, "sub"))
    with open(os.path.join(path, "fluxcombiner.in"), "w") as f:
        f.write("\n".join(control) + "\n")
    for name in ("a.dat", "b.dat"):
        if rng.random() < 0.97:
            with open(os.path.join(path, name), "w") as f:
                f.write(spectrum(rng))
    if rng.random() < 0.3:
        with open(os.path.join(path, "out.dat"), "w") as f:
            f.write("an earlier result\n")
    with open(os.path.join(path, "ro.dat"), "w") as f:
        f.write("read only\n")
    os.chmod(os.path.join(path, "ro.dat"), 0o444)


def snapshot(path):
    files = {}
    for root, dirs, names in os.walk(path):
        for name in sorted(dirs + names):
            full = os.path.join(root, name)
            info = os.lstat(full)
            key = os.path.relpath(full, path)
            if stat.S_ISREG(info.st_mode):
                with open(full, "rb") as f:
                    files[key] = (oct(info.st_mode), f.read())
            else:
                files[key] = (oct(info.st_mode), None)
    return files


def run(exe, path):
    done = subprocess.run([os.path.abspath(exe)], cwd=path, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=60)
    status = done.returncode if done.returncode >= 0 else 128 - done.returncode
    return status, done.stdout, done.stderr, snapshot(path)


def compare(args):
    old, new, base, k, seed = args
    rng = random.Random(seed * 1000003 + k)
    source = os.path.join(base, f"d{k}")
    make_directory(source, rng)
    outcomes = []
    for name, exe in (("old", old), ("new", new)):
        copy = os.path.join(base, f"d{k}.{name}")
        shutil.copytree(source, copy, symlinks=True)
        outcomes.append(run(exe, copy))
    if outcomes[0] == outcomes[1]:
        return k, None, outcomes[0][0]
    return k, (outcomes[0][:3], outcomes[1][:3]), outcomes[0][0]


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    old, new = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 3000
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    statuses = {}
    differing = 0
    with tempfile.TemporaryDirectory() as base:
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            jobs = [(old, new, base, k, seed) for k in range(count)]
            for k, difference, status in pool.map(compare, jobs):
                statuses[status] = statuses.get(status, 0) + 1
                if difference is not None:
                    differing += 1
                    print(f"directory {k} differs: old {difference[0]!r}, new {difference[1]!r}")
    print(f"{count} directories, {differing} differ; exit statuses: "
          + ", ".join(f"{s}: {n}" for s, n in sorted(statuses.items())))
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
