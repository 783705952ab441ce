// fluxcombiner-report --svg: the picture is well-formed SVG, a Debian renderer
// (rsvg-convert) renders it, and the series' colours appear in the plot area exactly when
// the series has something there to draw; for one point, constant data, an all-zero
// result, disjoint spectra, weights summing to zero and full capacity.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "report/svg_plot.hpp"
#include "report_support.hpp"
#include "test_support.hpp"

namespace fluxcombiner {
namespace {

namespace fs = std::filesystem;
using report::PlotLayout;
using testing::grid;

struct Command {
  int status;
  std::string out;
};

Command run_command(const std::string& command) {
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return {-1, ""};
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = ::pclose(pipe);
  return {status, out};
}

std::string colour_of(std::string_view svg_colour) {
  return std::string(svg_colour.substr(1));  // without the #
}

const std::string hatch = "C4C4C4";  // the stripes that mark points not merged

// The pixels of each colour inside the plot area of `png`, rendered from `svg`.
std::map<std::string, int> colours_in_plot(const fs::path& svg, const fs::path& png) {
  const Command render =
      run_command(std::string(RSVG_CONVERT) + " -o '" + png.string() + "' '" + svg.string() + "'");
  EXPECT_EQ(render.status, 0) << render.out;
  const std::string box = std::to_string(static_cast<int>(PlotLayout::left) + 2) + " " +
                          std::to_string(static_cast<int>(PlotLayout::top) + 2) + " " +
                          std::to_string(static_cast<int>(PlotLayout::right) - 2) + " " +
                          std::to_string(static_cast<int>(PlotLayout::bottom) - 2);
  const Command check = run_command(
      "/usr/bin/python3 " + std::string(SVG_CHECK) + " '" + svg.string() + "' '" + png.string() +
      "' " + box + " " + colour_of(report::first_colour) + " " + colour_of(report::second_colour) +
      " " + colour_of(report::result_colour) + " " + hatch);
  EXPECT_EQ(check.status, 0) << check.out;
  std::istringstream lines(check.out);
  std::string word;
  lines >> word;
  EXPECT_EQ(word, "well-formed") << check.out;
  lines >> word;
  EXPECT_EQ(word, "1000x640");
  std::map<std::string, int> counts;
  for (int count; lines >> word >> count;) counts[word] = count;
  return counts;
}

struct Picture {
  const char* title;
  std::vector<float> ax, ay, bx, by;
  const char* weights;                     // the two weight lines
  bool first, second, result, not_merged;  // what must show in the plot area
};

void PrintTo(const Picture& p, std::ostream* os) {
  *os << p.title;
}

std::vector<float> noisy(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<float> flux(2.1e-15f, 0.05e-15f);
  std::vector<float> y(count);
  for (float& v : y) v = flux(random);
  return y;
}

class ReportPicture : public ::testing::TestWithParam<Picture> {};

TEST_P(ReportPicture, RendersWithTheColoursOfWhatItDraws) {
  const Picture& p = GetParam();
  testing::WorkingDirectory wd;
  wd.put("fluxcombiner.in", std::string("a.dat\n") + p.weights + "out.dat\n");
  wd.put("a.dat", testing::spectrum_text("star d1 ra 1 de 2 ex 3 first_note", p.ax, p.ay));
  wd.put("b.dat", testing::spectrum_text("star d2 ra 1 de 2 ex 3 second_note", p.bx, p.by));
  testing::TempDir out;
  const fs::path svg = out / "plot.svg";
  const auto outcome = testing::run_report(wd.dir.path(), {"--summary", "--svg", svg.string()});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(testing::files_in(wd.dir.path()), wd.files);
  const auto counts = colours_in_plot(svg, out / "plot.png");
  const struct {
    const char* what;
    std::string colour;
    bool shown;
  } expected[] = {{"first", colour_of(report::first_colour), p.first},
                  {"second", colour_of(report::second_colour), p.second},
                  {"result", colour_of(report::result_colour), p.result},
                  {"not merged", hatch, p.not_merged}};
  for (const auto& e : expected) {
    const int count = counts.count(e.colour) ? counts.at(e.colour) : -1;
    if (e.shown) {
      EXPECT_GE(count, e.colour == hatch ? 500 : 10) << e.what;
    } else if (e.colour != hatch) {  // light blends of the lines may look grey
      EXPECT_EQ(count, 0) << e.what;
    }
  }
  const std::string text = testing::read_file(svg);
  // The legend's swatch, and a shaded stretch in the plot exactly when one is shown.
  std::size_t shaded = 0;
  for (auto at = text.find("fill=\"url(#not-merged)\""); at != std::string::npos;
       at = text.find("fill=\"url(#not-merged)\"", at + 1)) {
    ++shaded;
  }
  EXPECT_EQ(shaded > 1, p.not_merged) << shaded;
  EXPECT_NE(text.find("<title>star  d1 + d2</title>"), std::string::npos);
  EXPECT_NE(text.find("first_note + second_note"), std::string::npos);
}

const float nan = std::numeric_limits<float>::quiet_NaN();

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, ReportPicture, ::testing::Values(
  Picture{"one_point", {5}, {2.5e-15f}, {4, 6}, {1e-15f, 2e-15f}, "1\nb.dat\n1\n",
          true, false, false, false},
  Picture{"three_points", {4, 5, 6}, {1, 2, 3}, {4.5f, 5.5f}, {10, 20}, "1\nb.dat\n1\n",
          true, true, true, false},
  Picture{"constant", grid(10, 0, 1), std::vector<float>(10, 7), grid(10, 0.5f, 1),
          std::vector<float>(10, 7), "1\nb.dat\n1\n", true, true, true, false},
  Picture{"all_zero_falling_second", grid(50, 0, 1), grid(50, 1, 0.1f), grid(50, 50, -1),
          std::vector<float>(50, 2), "1\nb.dat\n1\n", true, true, false, true},
  Picture{"disjoint", grid(100, 0, 1), noisy(100, 1), grid(100, 200, 1), noisy(100, 2),
          "1\nb.dat\n1\n", true, false, false, true},
  Picture{"weights_summing_to_zero", grid(20, 0, 1), grid(20, 1, 1), grid(20, 0.5f, 1),
          std::vector<float>(20, 2), "1\nb.dat\n-1\n", true, true, false, false},
  Picture{"gaps_for_nan", grid(30, 0, 1), {1, 2, 3, nan, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
          16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30}, grid(15, 0.5f, 1),
          std::vector<float>(15, 3), "1\nb.dat\n1\n", true, true, true, true},
  Picture{"full_capacity", grid(max_points, 4000, 0.5f), noisy(max_points, 3),
          grid(max_points, 4000.125f, 0.5f), noisy(max_points, 4), "1\nb.dat\n0.75\n",
          true, true, true, false}
), [](const auto& param_info) { return std::string(param_info.param.title); });
// clang-format on

TEST(ReportSvg, ExampleTicksScaleAndLegend) {
  testing::WorkingDirectory wd;
  testing::copy_example(wd);
  testing::TempDir out;
  const auto outcome = testing::run_report(wd.dir.path(), {"--svg", (out / "p.svg").string()});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  const std::string svg = testing::read_file(out / "p.svg");
  // Round ticks; the ordinates' common factor shown once.
  for (const char* label : {">4000</text>", ">4300</text>", ">4600</text>", ">1.6</text>",
                            ">2.4</text>", "\u00D710<tspan dy=\"-6\" font-size=\"10\">\u221215"}) {
    EXPECT_NE(svg.find(label), std::string::npos) << label;
  }
  EXPECT_EQ(svg.find("E-15"), std::string::npos);
  for (const char* legend :
       {"night1.dat, weight 1: 300 points", "night2.dat, weight 0.75: 400 points",
        "combined.dat, the result: 148 of 298 interior points merged",
        "not merged: 150 points that no interval holds, written as 0 0",
        "<title>HD163296  20260102 + 20260103</title>"}) {
    EXPECT_NE(svg.find(legend), std::string::npos) << legend;
  }
  const auto counts = colours_in_plot(out / "p.svg", out / "p.png");
  for (const auto& [colour, count] : counts) EXPECT_GE(count, 100) << colour;
}

TEST(ReportSvg, NeverOverAFileOfTheRunNorForAFailedDirectory) {
  testing::WorkingDirectory wd;
  wd.put("fluxcombiner.in", "a.dat\n1\nb.dat\n1\nout.dat\n");
  wd.put("a.dat", testing::spectrum_text("a b c 1 d 2 e 3 n", {1, 2, 3}, {1, 2, 3}));
  auto outcome = testing::run_report(wd.dir.path(), {"--svg", "p.svg"});  // b.dat is missing
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(testing::files_in(wd.dir.path()), wd.files);  // no picture
  wd.put("b.dat", testing::spectrum_text("a b c 1 d 2 e 3 n", {1, 2, 3}, {1, 2, 3}));
  outcome = testing::run_report(wd.dir.path(), {"--summary", "--svg", "./a.dat"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, ".\tmissing\t1\t0\t0\n");
  EXPECT_EQ(outcome.err,
            "fluxcombiner-report: ./a.dat: refusing to write the picture over a.dat, a file of "
            "the run in .\n");
  EXPECT_EQ(testing::files_in(wd.dir.path()), wd.files);
  outcome = testing::run_report(wd.dir.path(), {"--svg", "no/such/dir/p.svg"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "fluxcombiner-report: no/such/dir/p.svg: No such file or directory\n");
}

}  // namespace
}  // namespace fluxcombiner
