// fluxcombiner-fits and fluxcombiner-report --svg ended by a signal while they write their
// output's new file: each removes the new file, leaving an earlier output as it was, and
// ends as the signal ends a program. A signal ignored at the start stays ignored.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <string>
#include <vector>

#include "signal_at_write.hpp"
#include "test_support.hpp"

namespace fluxcombiner {
namespace {

using testing::files_in;
using testing::three_points;

struct Case {
  const char* title;
  int signal_number;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.title;
}

class Companion : public ::testing::TestWithParam<Case>, protected testing::WorkingDirectory {
 protected:
  // Runs `argv` ended by the case's signal (or with it ignored) and checks that the files
  // are as before.
  void expect_ended(const std::vector<std::string>& argv, bool ignored = false) {
    testing::TempDir capture;
    const testing::SignalledRun run = testing::run_ended_by_signal(
        dir.path(), argv, GetParam().signal_number, capture / "out", capture / "err", ignored);
    ASSERT_TRUE(run.sent) << "no new file was written";
    EXPECT_EQ(testing::read_file(capture / "err"), "");
    if (ignored) {
      ASSERT_TRUE(WIFEXITED(run.status)) << "wait status " << run.status;
      EXPECT_EQ(WEXITSTATUS(run.status), 0);
      return;
    }
    ASSERT_TRUE(WIFSIGNALED(run.status)) << "wait status " << run.status;
    EXPECT_EQ(WTERMSIG(run.status), GetParam().signal_number);
    EXPECT_EQ(files_in(dir.path()), files);
  }

  // A FITS file of the three points, written by fluxcombiner-fits itself.
  void put_fits(const std::string& name) {
    put("spectrum.dat", three_points);
    const testing::RunOutcome made =
        testing::run_program(dir.path(), {FLUXCOMBINER_FITS_EXE, "export", "spectrum.dat", name});
    ASSERT_EQ(made.status, 0) << made.err;
    files[name] = testing::read_file(dir / name);
  }
};

class Fits : public Companion {
 protected:
  void SetUp() override {
    if (std::string(FLUXCOMBINER_FITS_EXE).empty()) GTEST_SKIP() << "fluxcombiner-fits not built";
  }
};

class Report : public Companion {
 protected:
  void SetUp() override {
    if (std::string(FLUXCOMBINER_REPORT_EXE).empty()) {
      GTEST_SKIP() << "fluxcombiner-report not built";
    }
  }
};

TEST_P(Fits, ImportRemovesItsNewFile) {
  put_fits("in.fits");
  put("out.dat", "an earlier spectrum\n");
  expect_ended({FLUXCOMBINER_FITS_EXE, "import", "in.fits", "out.dat"});
}

TEST_P(Fits, ExportRemovesItsNewFile) {
  put_fits("out.fits");
  expect_ended({FLUXCOMBINER_FITS_EXE, "export", "spectrum.dat", "out.fits"});
}

TEST_P(Fits, CombineRemovesItsNewFile) {
  put_fits("a.fits");
  put_fits("b.fits");
  put("out.fits", "an earlier result\n");
  expect_ended({FLUXCOMBINER_FITS_EXE, "combine", "a.fits", "b.fits", "out.fits"});
}

TEST_P(Fits, ASignalIgnoredAtTheStartStaysIgnored) {
  put_fits("in.fits");
  expect_ended({FLUXCOMBINER_FITS_EXE, "import", "in.fits", "out.dat"}, true);
}

TEST_P(Report, ThePictureRemovesItsNewFile) {
  put("fluxcombiner.in", "a.dat\n1\nb.dat\n1\nout.dat\n");
  put("a.dat", three_points);
  put("b.dat", three_points);
  put("out.dat", testing::three_points_result);
  put("p.svg", "<svg>an earlier picture</svg>\n");
  expect_ended({FLUXCOMBINER_REPORT_EXE, "--summary", "--svg", "p.svg"});
}

// clang-format off
const auto ending = ::testing::Values(
  Case{"Term", SIGTERM}, Case{"Interrupt", SIGINT}, Case{"Hangup", SIGHUP},
  Case{"Quit", SIGQUIT}, Case{"User1", SIGUSR1}, Case{"User2", SIGUSR2},
  Case{"Alarm", SIGALRM}, Case{"VirtualAlarm", SIGVTALRM}, Case{"Profiling", SIGPROF},
  Case{"CpuTimeLimit", SIGXCPU}, Case{"RealTime", SIGRTMIN});
// clang-format on
const auto name = [](const auto& param_info) { return std::string(param_info.param.title); };

INSTANTIATE_TEST_SUITE_P(Signals, Fits, ending, name);
INSTANTIATE_TEST_SUITE_P(Signals, Report, ending, name);
// fluxcombiner-fits leaves SIGPIPE its default action (its output is a file it names).
INSTANTIATE_TEST_SUITE_P(BrokenPipe, Fits, ::testing::Values(Case{"Pipe", SIGPIPE}), name);

}  // namespace
}  // namespace fluxcombiner
