// Runs of the real executable on what can go wrong: files it may not write, garbage
// input, huge lines and files. Each checks the status, the diagnostic, that no input
// changed, and what the output holds.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "test_support.hpp"

namespace fluxcombiner {
namespace {

namespace fs = std::filesystem;
using testing::diagnostic;
using testing::Files;
using testing::files_in;

const std::string good = "3 a b c 1 d 2 e 3 n\n1 1\n2 2\n3 3\n";
const std::string good_result =
    "  1 a         b         c        0.1000E+01 d        0.2000E+01 e        0.3000E+01  n"
    "                   sigma(pixel)=  0.0000\n2 1.5\n";

class Fault : public ::testing::Test, protected testing::WorkingDirectory {};

TEST_F(Fault, OutputFileWithoutWritePermission) {
  put("fluxcombiner.in", "a.dat\n1\nb.dat\n1\nout.dat\n");
  put("a.dat", good);
  put("b.dat", good);
  put("out.dat", "an earlier result\n", fs::perms(0444));
  const auto outcome = testing::run_tool(dir.path(), {.unprivileged = true});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out, "a.dat\nb.dat\n");
  EXPECT_EQ(outcome.err, diagnostic("write_line on channel 27 (out.dat): cannot write: the file "
                                    "could be connected for reading only (Permission denied)"));
  EXPECT_EQ(files_in(dir.path()), files);
}

TEST_F(Fault, OutputDirectoryWithoutWritePermission) {
  put("fluxcombiner.in", "a.dat\n1\nb.dat\n1\n'locked/out.dat'\n");
  put("a.dat", good);
  put("b.dat", good);
  fs::create_directory(dir / "locked");
  fs::permissions(dir / "locked", fs::perms(0555));
  files["locked"] = "<dir>";
  const auto outcome = testing::run_tool(dir.path(), {.unprivileged = true});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out, "a.dat\nb.dat\n");
  EXPECT_EQ(outcome.err, diagnostic("open_channel on channel 27 (locked/out.dat): cannot open or "
                                    "create the file: Permission denied"));
  EXPECT_EQ(files_in(dir.path()), files);
}

TEST_F(Fault, OutputNameIsADirectory) {
  put("fluxcombiner.in", "a.dat\n1\nb.dat\n1\nresults\n");
  put("a.dat", good);
  put("b.dat", good);
  fs::create_directory(dir / "results");
  files["results"] = "<dir>";
  const auto outcome = testing::run_tool(dir.path());
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err, diagnostic("open_channel on channel 27 (results): the name is a directory "
                                    "(a name holding a slash goes between "
                                    "apostrophes or quotation marks: 'raw/n2.dat')"));
  EXPECT_EQ(files_in(dir.path()), files);
}

TEST_F(Fault, BinaryGarbageInTheControlFile) {
  // The name holds a NUL byte: the echo shows it as read, the file system never sees it.
  put("fluxcombiner.in", std::string("\x7f"
                                     "ELF\x00\x01\xff",
                                     7) +
                             "\n1\nb.dat\n1\nout.dat\n");
  const auto outcome = testing::run_tool(dir.path());
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out, std::string("\x7f"
                                     "ELF\x00\x01\xff\nb.dat\n",
                                     14));
  EXPECT_EQ(outcome.err,
            diagnostic("open_channel on channel 25 (\\x7FELF\\x00\\x01\\xFF): the file "
                       "name holds a NUL character"));
  EXPECT_EQ(files_in(dir.path()), files);
}

TEST_F(Fault, GarbageWhereAWeightBelongs) {
  // Invalid UTF-8, a NUL byte and a terminal escape sequence: shown escaped.
  static constexpr char control[] = "a.dat\n\xc3\x28\x00\x1b[31m\nb.dat\n1\nout.dat\n";
  put("fluxcombiner.in", std::string(control, sizeof control - 1));
  const auto outcome = testing::run_tool(dir.path());
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, diagnostic("read_free on channel 24 (fluxcombiner.in), line 2: "
                                    "\"\\xC3(\\x00\\x1B[31m\" is not a real"));
  EXPECT_EQ(files_in(dir.path()), files);
}

TEST_F(Fault, NulBytesInAPoint) {
  put("fluxcombiner.in", "a.dat\n1\nb.dat\n1\nout.dat\n");
  put("a.dat", std::string("2 a b c 1 d 2 e 3 n\n1 1\n2 \x00\x00\n", 30));
  put("b.dat", good);
  const auto outcome = testing::run_tool(dir.path());
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err, diagnostic("read_free on channel 25 (a.dat), line 3: \"\\x00\\x00\" is "
                                    "not a real"));
  EXPECT_EQ(files_in(dir.path()), files);
}

TEST_F(Fault, InvalidUtf8TextsPassThroughAsBytes) {
  put("fluxcombiner.in", "a.dat\n1\nb.dat\n1\nout.dat\n");
  put("a.dat", good);
  put("b.dat", "3 \xff\xfe \xc3\xa9t\xe9 c 1 d 2 e 3 n\n1 1\n2 2\n3 3\n");
  const auto outcome = testing::run_tool(dir.path());
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  files["out.dat"] =
      "  1 \xff\xfe        \xc3\xa9t\xe9      c        0.1000E+01 d        0.2000E+01 e "
      "       0.3000E+01  n                   sigma(pixel)=  0.0000\n2 1.5\n";
  EXPECT_EQ(files_in(dir.path()), files);
}

TEST_F(Fault, LinesOfSeveralMegabytes) {
  // A note of 4 MB is cut to 19 characters; a point line of 4 MB yields its first two
  // values.
  put("fluxcombiner.in", "a.dat\n1\nb.dat\n1\nout.dat\n");
  put("a.dat", "3 a b c 1 d 2 e 3 " + std::string(4 << 20, 'n') + "\n1 1\n2 2" +
                   std::string(4 << 20, ' ') + "9\n3 3\n");
  put("b.dat", good);
  const auto outcome = testing::run_tool(dir.path());
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  files["out.dat"] = good_result;
  EXPECT_EQ(files_in(dir.path()), files);
}

TEST_F(Fault, StandardOutputAPipeThatNobodyReads) {
  put("fluxcombiner.in", "a.dat\n1\nb.dat\n1\nout.dat\n");
  const auto outcome = testing::run_tool(dir.path(), {.stdout_to_closed_pipe = true});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err, diagnostic("write_free on channel 6 (standard output): cannot write: "
                                    "Broken pipe"));
  EXPECT_EQ(files_in(dir.path()), files);
}

TEST_F(Fault, GigabyteFileWhoseHeaderAnnouncesThreePoints) {
  put("fluxcombiner.in", "a.dat\n1\nb.dat\n1\nout.dat\n");
  put("b.dat", good);
  testing::write_file(dir / "a.dat", good);
  const auto small = testing::run_tool(dir.path(), {.measure_memory = true});
  ASSERT_EQ(small.status, 0) << small.err;
  // The same file, followed by a sparse gigabyte of NUL bytes that are never read.
  constexpr off_t gigabyte = off_t{1} << 30;
  ASSERT_EQ(::truncate((dir / "a.dat").c_str(), gigabyte), 0);
  const auto huge = testing::run_tool(dir.path(), {.measure_memory = true});
  EXPECT_EQ(huge.status, 0) << huge.err;
  EXPECT_EQ(huge.err, "");
  EXPECT_EQ(testing::read_file(dir / "out.dat"), good_result);
  EXPECT_EQ(fs::file_size(dir / "a.dat"), static_cast<std::uintmax_t>(gigabyte));
  // The run reads three points: its memory is that of the small run.
  EXPECT_LE(huge.peak_rss_kib, small.peak_rss_kib + 512);
  RecordProperty("peak_rss_kib_small", std::to_string(small.peak_rss_kib));
  RecordProperty("peak_rss_kib_gigabyte", std::to_string(huge.peak_rss_kib));
  std::printf("peak resident memory: small run %ld KiB, gigabyte input %ld KiB\n",
              small.peak_rss_kib, huge.peak_rss_kib);
}

}  // namespace
}  // namespace fluxcombiner
