#pragma once

#include <string>
#include <string_view>

#include "report/directory_report.hpp"

namespace fluxcombiner::report {

// The picture's width and the left and right edges of its plot areas, in pixels; its
// height grows with the warnings and the legend.
struct PlotLayout {
  static constexpr double width = 1000;
  static constexpr double left = 90;
  static constexpr double right = 970;
};

// Colours from the Okabe-Ito palette, which readers with any common colour-vision
// deficiency tell apart: blue, orange and bluish green.
inline constexpr std::string_view first_colour = "#0072B2";
inline constexpr std::string_view second_colour = "#E69F00";
inline constexpr std::string_view result_colour = "#009E73";

// What the reader of the picture chooses.
struct PlotOptions {
  std::string x_label = "abscissa";  // the axes' labels, as they are shown
  std::string y_label = "ordinate";
};

// The picture of an examined directory as an SVG document. Under the title, the report's
// warnings in words; then two panels over the same abscissae (the first input's): the
// inputs, and below them the result alone, its merged points and the stretches written
// as 0 0 hatched as not merged; then the legend. Points whose abscissa lies outside the
// abscissae drawn are left out and counted in the legend; points whose ordinate is NaN or
// infinite are marked on the panel's frame, each kind with its symbol.
std::string svg_plot(const DirectoryReport& report, const PlotOptions& options = {});

}  // namespace fluxcombiner::report
