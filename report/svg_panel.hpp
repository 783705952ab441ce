#pragma once

// One panel of the picture: a plot area with its frame, grid and ticks, the series drawn
// in it, the points whose ordinate is NaN or infinite marked on its edges, and hatched
// stretches. The panels of a picture share their abscissae.

#include <string>
#include <string_view>
#include <vector>

#include "report/plot_axes.hpp"
#include "report/plot_series.hpp"
#include "report/svg_document.hpp"

namespace fluxcombiner::report {

// Where a panel lies in the picture, in pixels, and the data it shows.
struct Panel {
  std::string id;     // "inputs" or "result", the id of its group
  std::string title;  // above its top left corner, already made safe
  double left = 0, right = 0, top = 0, bottom = 0;
  Axis x;
  Axis y;
  double x_from = 0, x_to = 1;  // the abscissae drawn, within the x axis
  bool x_labels = false;        // tick labels under it (the lowest panel)
  bool y_labels = true;         // tick labels on its left: not where it has no finite ordinate
  bool band = false;            // a band above the frame for the ordinates that are not finite

  double px(double v) const { return left + (v - x.lo) / (x.hi - x.lo) * (right - left); }
  double py(double v) const { return bottom - (v - y.lo) / (y.hi - y.lo) * (bottom - top); }
  // Where lines and marks may be: the abscissae drawn, the whole height.
  Box drawn() const { return {x_from, x_to, y.lo, y.hi}; }
};

// How a series is drawn.
struct SeriesStyle {
  std::string_view name;    // "first", "second", "result": the class of its elements
  std::string_view colour;  // "#0072B2"
  double width = 1.4;       // of its line
  bool dots = false;        // a dot at every point (as well as a line, unless as_points)
};

// Opens the panel's group: the plot area, grid, ticks, frame and, with x_labels, the
// abscissae's tick labels. The group carries the panel's domain as data-x-domain and
// data-y-domain, and the abscissae drawn as data-x-drawn ("LO HI", 17 digits), for
// programs that check the picture.
void begin_panel(SvgDocument& svg, const Panel& panel);

// Hatched stretches over the whole height of the panel.
void draw_spans(SvgDocument& svg, const Panel& panel, const std::vector<Span>& spans);

// A series: its line, cut where it leaves drawn(), and dots only for points inside it.
void draw_series(SvgDocument& svg, const Panel& panel, const Series& series,
                 const SeriesStyle& style);

// The band above a panel's frame (Panel::band) where the points whose ordinate is NaN or
// infinite are marked, apart from the data: its height with the gap under it, the band
// itself with its label (drawn by begin_panel), and a series' marks in it at their
// abscissae: +Infinity a triangle pointing up, -Infinity one pointing down, NaN a cross.
inline constexpr double band_height = 16;
inline constexpr double band_gap = 5;
void draw_specials(SvgDocument& svg, const Panel& panel, const Series& series,
                   const SeriesStyle& style);

// A message in the middle of the plot area ("no point to draw").
void panel_message(SvgDocument& svg, const Panel& panel, std::string_view text);

// Draws the frame over what the panel holds and closes its group.
void end_panel(SvgDocument& svg, const Panel& panel);

// The symbol of a special point, centred at (x, y), as path data; `size` is its height.
std::string special_symbol(Special kind, double x, double y, double size);

}  // namespace fluxcombiner::report
