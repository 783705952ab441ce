#pragma once

#include <string>
#include <string_view>

#include "report/directory_report.hpp"

namespace fluxcombiner::report {

// The picture's size and plot area, in pixels.
struct PlotLayout {
  static constexpr double width = 1000;
  static constexpr double height = 640;
  static constexpr double left = 90;
  static constexpr double right = 970;
  static constexpr double top = 84;
  static constexpr double bottom = 480;
};

// Colours from the Okabe-Ito palette, which readers with any common colour-vision
// deficiency tell apart: blue, orange and bluish green.
inline constexpr std::string_view first_colour = "#0072B2";
inline constexpr std::string_view second_colour = "#E69F00";
inline constexpr std::string_view result_colour = "#009E73";

// The picture of an examined directory as an SVG document: the first spectrum, the
// second and the result over the first spectrum's abscissae; stretches written as 0 0
// shaded as not merged rather than drawn; NaN and infinities left as gaps.
std::string svg_plot(const DirectoryReport& report);

}  // namespace fluxcombiner::report
