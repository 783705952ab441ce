#!/usr/bin/python3
"""Where fluxcombiner-fits writes its output: by the rules the tool writes its result by.
A regular file is replaced whole with its owner and mode, a symbolic link keeps pointing
at its replaced target, and a file with other hard links, a FIFO or a device is written
in place; a write that fails (a file-size limit) leaves the old file and nothing beside
it, and ends with the diagnostic rather than by SIGXFSZ. Each case compares the bytes
with an export to a plain new file.

Run by ctest with FLUXCOMBINER_FITS_EXE set. Needs no astropy: the bytes compared are
fluxcombiner-fits' own. Exits with 77 (skipped) without numpy, which the helpers use."""

import os
import resource
import stat
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
try:
    from support import FITS_EXE, Workdir  # noqa: E402
except ImportError:
    print("skipped: the FITS tests' helpers need numpy (Debian: python3-numpy)")
    sys.exit(77)

SPECTRUM = "3 'A' 'B' 'RA' 1 'DEC' 2 'EXP' 3 'note'\n4000 1.5\n4001 2.5\n4002 3.5\n"
ROOT = os.geteuid() == 0


class Output(unittest.TestCase):
    def setUp(self):
        self.dir = Workdir()
        self.addCleanup(self.dir.close)
        with open(self.dir / "s.dat", "w") as f:
            f.write(SPECTRUM)
        result = self.dir.fits("export", "s.dat", "plain.fits")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        with open(self.dir / "plain.fits", "rb") as f:
            self.fits_bytes = f.read()
        os.remove(self.dir / "plain.fits")

    def export(self, out):
        result = self.dir.fits("export", "s.dat", out)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))

    def names(self):
        return sorted(os.listdir(self.dir.path))

    def write(self, name, data):
        with open(self.dir / name, "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.dir / name, "rb") as f:
            return f.read()

    def test_symbolic_link_keeps_pointing_at_its_replaced_target(self):
        os.mkdir(self.dir / "store")
        self.write("store/real.fits", b"old\n")
        os.symlink("store/real.fits", self.dir / "link.fits")
        self.export("link.fits")
        self.assertEqual(os.readlink(self.dir / "link.fits"), "store/real.fits")
        self.assertEqual(self.read("store/real.fits"), self.fits_bytes)
        self.assertEqual(self.names(), ["link.fits", "s.dat", "store"])
        self.assertEqual(os.listdir(self.dir / "store"), ["real.fits"])

    def test_hard_link_keeps_sharing_the_file_written_in_place(self):
        self.write("a.fits", b"old contents, longer than nothing\n" * 400)
        os.link(self.dir / "a.fits", self.dir / "b.fits")
        inode = os.stat(self.dir / "a.fits").st_ino
        self.export("a.fits")
        for name in ("a.fits", "b.fits"):
            info = os.stat(self.dir / name)
            self.assertEqual((info.st_ino, info.st_nlink), (inode, 2), name)
            self.assertEqual(self.read(name), self.fits_bytes, name)
        self.assertEqual(self.names(), ["a.fits", "b.fits", "s.dat"])

    def test_fifo_gives_its_reader_the_file(self):
        os.mkfifo(self.dir / "out.fits")
        # Opened before the export, so that the export's open finds a reader; the whole
        # file fits the pipe's buffer and is read once the export has ended.
        reader = os.open(self.dir / "out.fits", os.O_RDONLY | os.O_NONBLOCK)
        try:
            self.export("out.fits")
            received = b""
            while chunk := os.read(reader, 65536):
                received += chunk
        finally:
            os.close(reader)
        self.assertEqual(received, self.fits_bytes)
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.dir / "out.fits").st_mode))
        self.assertEqual(self.names(), ["out.fits", "s.dat"])

    def test_standard_output(self):
        result = subprocess.run([FITS_EXE, "export", "s.dat", "/dev/stdout"], cwd=self.dir.path,
                                capture_output=True, stdin=subprocess.DEVNULL, timeout=120)
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, self.fits_bytes, b""))
        self.assertEqual(self.names(), ["s.dat"])

    def test_file_size_limit_fails_and_leaves_the_old_file(self):
        # A FITS file of 8640 bytes or a spectrum file of some 70 bytes, past a limit of
        # 40 bytes: the write fails with its diagnostic; the process is not killed.
        def limited():
            resource.setrlimit(resource.RLIMIT_FSIZE, (40, 40))

        self.write("n.fits", self.fits_bytes)
        for args, message in [
            (["export", "s.dat", "out"], "out: cannot write the file: File too large"),
            (["import", "n.fits", "out"],
             "out: cannot write the spectrum file: close_channel on channel 27 (out): cannot "
             "write: File too large"),
        ]:
            with self.subTest(args[0]):
                self.write("out", b"an earlier output\n")
                result = subprocess.run([FITS_EXE, *args], cwd=self.dir.path, capture_output=True,
                                        text=True, stdin=subprocess.DEVNULL, timeout=120,
                                        preexec_fn=limited)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (1, "", "fluxcombiner-fits: " + message + "\n"))
                self.assertEqual(self.read("out"), b"an earlier output\n")
                self.assertEqual(self.names(), ["n.fits", "out", "s.dat"])

    def test_an_input_is_never_written_over(self):
        """Once, `import a.fits a.fits` replaced its own input with status 0. Now any name of
        an input (another spelling, a symbolic or a hard link) is refused as the output,
        before anything is read, and every file stays as it was."""
        self.write("a.fits", self.fits_bytes)
        self.write("b.fits", self.fits_bytes)
        os.symlink("a.fits", self.dir / "link.fits")
        os.link(self.dir / "b.fits", self.dir / "hard.fits")
        self.write("batch.txt", b"a.fits\tb.fits\tb.fits\n")
        before = {name: self.read(name) for name in self.names()}

        def refusal(out, input_name):
            return (f"fluxcombiner-fits: {out}: refusing to write over {input_name}, an input "
                    "of this command; name another output\n")

        for args, message in [
            (["import", "a.fits", "a.fits"], refusal("a.fits", "a.fits")),
            (["import", "a.fits", "./a.fits"], refusal("./a.fits", "a.fits")),
            (["import", "a.fits", self.dir / "a.fits"], refusal(self.dir / "a.fits", "a.fits")),
            (["import", "link.fits", "a.fits"], refusal("a.fits", "link.fits")),
            (["import", "a.fits", "link.fits"], refusal("link.fits", "a.fits")),
            (["import", "b.fits", "hard.fits"], refusal("hard.fits", "b.fits")),
            (["export", "s.dat", "s.dat"], refusal("s.dat", "s.dat")),
            (["export", "s.dat", "./s.dat"], refusal("./s.dat", "s.dat")),
            (["combine", "a.fits", "b.fits", "a.fits"], refusal("a.fits", "a.fits")),
            (["combine", "a.fits", "b.fits", "./b.fits"], refusal("./b.fits", "b.fits")),
            (["combine", "a.fits", "b.fits", "link.fits"], refusal("link.fits", "a.fits")),
            (["stack", "a.fits", "b.fits", "-o", "./b.fits"], refusal("./b.fits", "b.fits")),
            (["combine", "--batch", "batch.txt"],
             "fluxcombiner-fits: batch.txt, line 1: " + refusal("b.fits", "b.fits")[19:] +
             "fluxcombiner-fits: batch.txt: 1 of 1 jobs failed (line 1); the others were "
             "written\n"),
        ]:
            with self.subTest(" ".join(map(str, args))):
                result = self.dir.fits(*args)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (1, "", message))
                self.assertEqual({name: self.read(name) for name in self.names()}, before)
                self.assertEqual(os.readlink(self.dir / "link.fits"), "a.fits")
                self.assertEqual(os.stat(self.dir / "hard.fits").st_nlink, 2)

    @unittest.skipUnless(ROOT, "needs root: only root may make device files or own others' files")
    def test_device_stays_a_device(self):
        # A device file of this directory's own (the null device, made here), and the
        # system's /dev/null, which root could replace.
        os.mknod(self.dir / "null", 0o666 | stat.S_IFCHR, os.makedev(1, 3))
        before = sorted(os.listdir("/dev"))
        for out in (self.dir / "null", "/dev/null"):
            with self.subTest(out):
                self.export(out)
                info = os.lstat(out)
                self.assertTrue(stat.S_ISCHR(info.st_mode))
                self.assertEqual(info.st_rdev, os.makedev(1, 3))
        self.assertEqual(sorted(os.listdir("/dev")), before)
        self.assertEqual(self.names(), ["null", "s.dat"])

    @unittest.skipUnless(ROOT, "needs root: only root may make device files or own others' files")
    def test_replacement_keeps_owner_group_and_mode(self):
        self.write("out.fits", b"old\n")
        os.chown(self.dir / "out.fits", 65534, 65534)
        os.chmod(self.dir / "out.fits", 0o6750)
        self.export("out.fits")
        info = os.stat(self.dir / "out.fits")
        self.assertEqual((info.st_uid, info.st_gid, info.st_mode & 0o7777),
                         (65534, 65534, 0o6750))
        self.assertEqual(self.read("out.fits"), self.fits_bytes)
        self.assertEqual(self.names(), ["out.fits", "s.dat"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
