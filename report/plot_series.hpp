#pragma once

// What the picture draws, taken from an examined directory: three series with their gaps,
// the stretches that were not merged, and the range of the data.

#include <cstddef>
#include <utility>
#include <vector>

#include "report/directory_report.hpp"

namespace fluxcombiner::report {

using Point = std::pair<double, double>;

struct Series {
  std::vector<Point> points;   // in file order; a NaN abscissa marks a gap
  bool as_points = false;      // out of order: joining neighbours would scribble
  std::size_t drawable = 0;    // finite points within the abscissae drawn
  std::size_t not_finite = 0;  // points left out for a NaN or infinite value
  std::size_t outside = 0;     // finite points outside the abscissae drawn
};

// A stretch of abscissae written as 0 0.
struct Span {
  double from;
  double to;
};

struct PlotData {
  Series first;
  Series second;
  Series result;  // the merged points only
  std::vector<Span> not_merged;
  double x_lo = 0, x_hi = 1;  // the first input's abscissae drawn, else the second's, else 0 to 1
  double y_lo = 0, y_hi = 1;  // the ordinates drawn
};

PlotData plot_data(const DirectoryReport& report);

// A run of points joined by lines.
struct Piece {
  std::vector<Point> points;
};

// The series' runs between its gaps, cut to abscissae from lo to hi: a segment that
// crosses a bound ends at it.
std::vector<Piece> visible_pieces(const Series& series, double lo, double hi);

}  // namespace fluxcombiner::report
