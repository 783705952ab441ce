#!/usr/bin/python3
"""What fluxcombiner-fits holds in memory for files whose header promises much: counts that
size an allocation (TFIELDS) are refused against the file before CFITSIO sees them, import
with --range or --drop-nan keeps only the points it selects, and a compressed file's bound
holds for the peak. Each case runs the program as a process of its own and checks its
peak resident set size, its status, its output and every file left.

Run by ctest with FLUXCOMBINER_FITS_EXE set. The files are written here byte by byte, so
neither astropy nor numpy is needed."""

import gzip
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

FITS_EXE = os.environ.get("FLUXCOMBINER_FITS_EXE", "")
# In a build with AddressSanitizer its allocator copies on realloc and keeps freed blocks
# in quarantine, so a peak there measures the sanitizer more than the program: only the
# bounds that hold before anything large is allocated are checked in it.
SANITIZED = os.environ.get("FLUXCOMBINER_SANITIZED") == "1"
MIB = 1 << 20


def card(text):
    return text.ljust(80).encode()


def header(*cards):
    data = b"".join(card(c) for c in cards) + card("END")
    return data + b" " * (-len(data) % 2880)


def value(key, text):
    return key.ljust(8) + "= " + text.rjust(20)


def pad(data):
    return data + b"\0" * (-len(data) % 2880)


def table_file(tfields):
    """A primary HDU without data and a binary table of ten rows of WAVELENGTH and FLUX:
    8640 bytes, whose TFIELDS card reads `tfields`."""
    primary = header(value("SIMPLE", "T"), value("BITPIX", "8"), value("NAXIS", "0"),
                     value("EXTEND", "T"))
    table = header(value("XTENSION", "'BINTABLE'"), value("BITPIX", "8"), value("NAXIS", "2"),
                   value("NAXIS1", "8"), value("NAXIS2", "10"), value("PCOUNT", "0"),
                   value("GCOUNT", "1"), value("TFIELDS", tfields),
                   value("TTYPE1", "'WAVELENGTH'"), value("TFORM1", "'E'"),
                   value("TTYPE2", "'FLUX'"), value("TFORM2", "'E'"))
    rows = b"".join(struct.pack(">ff", 4000 + k, 1.0) for k in range(10))
    return primary + table + pad(rows)


def image_header(pixels, bitpix):
    return header(value("SIMPLE", "T"), value("BITPIX", str(bitpix)), value("NAXIS", "1"),
                  value("NAXIS1", str(pixels)), value("CRVAL1", "4000.0"),
                  value("CRPIX1", "1.0"), value("CDELT1", "1.0"))


class Memory(unittest.TestCase):
    def setUp(self):
        self.path = tempfile.mkdtemp(prefix="fits-memory-")
        self.addCleanup(shutil.rmtree, self.path, True)

    def write(self, name, data):
        with open(os.path.join(self.path, name), "wb") as f:
            f.write(data)

    def names(self):
        return sorted(os.listdir(self.path))

    def run_measured(self, *args):
        """The program's status, standard output, standard error and peak RSS in MiB."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            child = subprocess.Popen([FITS_EXE, *args], cwd=self.path, stdin=subprocess.DEVNULL,
                                     stdout=out, stderr=err)
            _, status, usage = os.wait4(child.pid, 0)
            child.returncode = os.waitstatus_to_exitcode(status)
            out.seek(0)
            err.seek(0)
            return (child.returncode, out.read().decode(), err.read().decode(),
                    usage.ru_maxrss / 1024)

    def assertPeakBelow(self, peak, most_mib, even_sanitized=False):
        if even_sanitized or not SANITIZED:
            self.assertLess(peak, most_mib)

    def check_refused(self, args, diagnostic, most_mib, even_sanitized=False):
        before = self.names()
        status, out, err, peak = self.run_measured(*args)
        self.assertEqual((status, out, err), (1, "", "fluxcombiner-fits: " + diagnostic + "\n"))
        self.assertPeakBelow(peak, most_mib, even_sanitized)
        self.assertEqual(self.names(), before)

    def test_column_counts_beyond_the_table(self):
        """TFIELDS once sized CFITSIO's column array unchecked: 20 million took 3.1 GB, and
        2^31 - 1 or 2^64 overflowed its allocation (an abort under the sanitizers)."""
        self.write("two.fits", table_file("2"))
        self.assertEqual(self.run_measured("import", "two.fits", "two.dat")[:3], (0, "", ""))
        for tfields in ["20000000", "2147483647", "4294967298", "18446744073709551616",
                        "1000", "-1", "2.0E7", "'20000000'"]:
            with self.subTest(tfields=tfields):
                self.write("table.fits", table_file(tfields))
                self.check_refused(
                    ["import", "table.fits", "out.dat"],
                    "table.fits, HDU 1: the header gives TFIELDS = " + tfields +
                    ", not a count of columns from 0 to 999, the most a FITS table holds",
                    200, even_sanitized=True)

    def compressed_image(self, name, pixels):
        """A gzip-compressed image of `pixels` zeros (BITPIX -32), wavelength 4000 + k."""
        packer = zlib.compressobj(1, zlib.DEFLATED, 31)
        chunks = [packer.compress(image_header(pixels, -32))]
        zeros = bytes(MIB)
        left = pixels * 4
        while left > 0:
            chunks.append(packer.compress(zeros[:min(left, MIB)]))
            left -= MIB
        chunks.append(packer.compress(bytes(-(pixels * 4) % 2880)))
        chunks.append(packer.flush())
        self.write(name, b"".join(chunks))

    def test_a_range_of_a_large_compressed_image(self):
        """--range and --drop-nan once held about 33 bytes a pixel of the whole image: 8.9 GB
        for a file of 261 KB. Now the expansion (128 MiB here) and the points selected."""
        self.compressed_image("image.fits.gz", 32 * MIB)
        status, out, err, peak = self.run_measured("import", "image.fits.gz", "out.dat",
                                                   "--range", "5000:5999", "--note", "n")
        self.assertEqual((status, out, err), (0, "", ""))
        self.assertPeakBelow(peak, 300)
        with open(os.path.join(self.path, "out.dat")) as f:
            lines = f.read().splitlines()
        self.assertEqual(lines[0].split()[0], "1000")
        self.assertEqual((lines[1], lines[-1], len(lines)), ("5000 0", "5999 0", 1001))
        self.assertEqual(self.names(), ["image.fits.gz", "out.dat"])

    def test_too_many_points_counted_within_a_bound(self):
        """Points beyond the 2068 a spectrum file holds are counted, not kept (4 Mi pixels,
        16 MiB expanded: once about 150 MB)."""
        self.compressed_image("image.fits.gz", 4 * MIB)
        self.check_refused(["import", "image.fits.gz", "out.dat", "--drop-nan"],
                           "image.fits.gz, HDU 0: the spectrum has 4194304 points, more than "
                           "the 2068 a spectrum file can hold; choose a part of at most 2068 "
                           "points with --range LOW:HIGH (the wavelengths run from 4000 to "
                           "4198303)", 100)
        self.check_refused(["import", "image.fits.gz", "out.dat", "--range", "4000:"],
                           "image.fits.gz, HDU 0: 4194304 points lie in the range 4000:, more "
                           "than the 2068 a spectrum file can hold; choose a narrower range "
                           "with --range LOW:HIGH", 100)
        self.check_refused(["import", "image.fits.gz", "out.dat"],
                           "image.fits.gz, HDU 0: the spectrum has 4194304 points, more than "
                           "the 2068 a spectrum file can hold; choose a part of at most 2068 "
                           "points with --range LOW:HIGH (the wavelengths run from 4000 to "
                           "4198303)", 100)

    def test_a_compressed_file_refused_within_its_bound(self):
        """Refusing a 4 GiB expansion once peaked at 533 MB, twice the bound of 256 MiB."""
        member = gzip.compress(bytes(MIB), 9)
        self.write("bomb.fits.gz", gzip.compress(image_header(1000, 8)) + member * 4096)
        self.check_refused(["import", "bomb.fits.gz", "out.dat"],
                           "bomb.fits.gz: the compressed file expands to more than 256 MiB, the "
                           "most a compressed file may hold", 300)


if __name__ == "__main__":
    if not FITS_EXE:
        print("skipped: FLUXCOMBINER_FITS_EXE is not set")
        sys.exit(77)
    unittest.main()
