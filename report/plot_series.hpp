#pragma once

// What the picture draws, taken from an examined directory: three series with their gaps,
// the points whose ordinate is NaN or infinite (marked on the axis), the points left out,
// the stretches that were not merged, and the ranges drawn.

#include <cstddef>
#include <utility>
#include <vector>

#include "report/directory_report.hpp"

namespace fluxcombiner::report {

using Point = std::pair<double, double>;

// A point with a finite abscissa inside the abscissae drawn whose ordinate has no place
// on the axis: it is marked at the panel's edge instead.
enum class Special { nan, plus_infinity, minus_infinity };

struct SpecialPoint {
  double x = 0;
  Special kind = Special::nan;
};

struct Series {
  // The points with a finite abscissa and ordinate, in file order; a NaN abscissa stands
  // for a break in the line: where a point is not finite, and where the run left a point
  // out (the result's not merged points). Points outside the abscissae drawn stay, so that
  // a line towards them ends on the frame; they get no mark.
  std::vector<Point> points;
  std::vector<SpecialPoint> specials;
  bool as_points = false;       // out of order: joining neighbours would scribble
  std::size_t total = 0;        // the points of the series (the result: its merged points)
  std::size_t drawable = 0;     // finite points within the abscissae drawn
  std::size_t outside = 0;      // left out: the abscissa (finite or infinite) outside those drawn
  std::size_t no_abscissa = 0;  // left out: a NaN abscissa
  std::size_t special_count[3] = {0, 0, 0};  // specials of each kind

  // The range of the finite ordinates drawn; `has_y` false when none.
  bool has_y = false;
  double y_lo = 0, y_hi = 0;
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
  // The abscissae drawn: the range of the first input's finite abscissae (the result lies
  // on them), with the second's added where the first has only one; else the second's;
  // else 0 to 1.
  double x_lo = 0, x_hi = 1;
};

PlotData plot_data(const DirectoryReport& report);

// A rectangle of data space, lo <= hi on both axes.
struct Box {
  double x_lo, x_hi, y_lo, y_hi;
};

// A run of points joined by lines.
struct Piece {
  std::vector<Point> points;
};

// The runs of `points` between its breaks (NaN abscissae), each segment cut to `box`: a
// segment that leaves the box ends on its edge, and one that lies outside is left out.
// Every vertex of a piece is a point of `points` or lies on the edge of the box.
std::vector<Piece> clipped_pieces(const std::vector<Point>& points, const Box& box);

}  // namespace fluxcombiner::report
