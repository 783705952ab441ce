#include "report/plot_series.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fluxcombiner::report {
namespace {

constexpr double gap = std::numeric_limits<double>::quiet_NaN();

void add_break(Series& series) {
  if (!series.points.empty() && !std::isnan(series.points.back().first)) {
    series.points.emplace_back(gap, gap);
  }
}

// One point of a series, sorted into what is drawn, marked or left out.
void add(Series& series, float x, float y, double x_lo, double x_hi) {
  ++series.total;
  if (std::isnan(x)) {
    ++series.no_abscissa;
    add_break(series);
    return;
  }
  const bool inside = x >= x_lo && x <= x_hi;  // false for an infinite abscissa
  if (!inside) ++series.outside;
  if (!std::isfinite(x) || !std::isfinite(y)) {
    add_break(series);
    if (!inside) return;
    const Special kind =
        std::isnan(y) ? Special::nan : (y > 0 ? Special::plus_infinity : Special::minus_infinity);
    series.specials.push_back({x, kind});
    ++series.special_count[static_cast<int>(kind)];
    return;
  }
  series.points.emplace_back(x, y);
  if (!inside) return;
  ++series.drawable;
  series.y_lo = series.has_y ? std::min<double>(series.y_lo, y) : y;
  series.y_hi = series.has_y ? std::max<double>(series.y_hi, y) : y;
  series.has_y = true;
}

bool x_range(const PointColumn& x, std::size_t n, double& lo, double& hi) {
  bool any = false;
  for (std::size_t k = 0; k < n; ++k) {
    if (!std::isfinite(x[k])) continue;
    lo = any ? std::min<double>(lo, x[k]) : x[k];
    hi = any ? std::max<double>(hi, x[k]) : x[k];
    any = true;
  }
  return any;
}

// The abscissae a stretch covers: halfway to its neighbours where they lie beyond it.
void add_span(std::vector<Span>& spans, const PointColumn& x, std::size_t n, const Stretch& s) {
  const std::size_t a = s.first_position - 1;
  const std::size_t b = s.last_position - 1;
  double lo = 0;
  double hi = 0;
  bool any = false;
  for (std::size_t k = a; k <= b; ++k) {
    if (!std::isfinite(x[k])) continue;
    lo = any ? std::min<double>(lo, x[k]) : x[k];
    hi = any ? std::max<double>(hi, x[k]) : x[k];
    any = true;
  }
  if (!any) return;
  double from = lo;
  double to = hi;
  if (a >= 1 && std::isfinite(x[a - 1]) && x[a - 1] < lo) from = (x[a - 1] + lo) / 2;
  if (b + 1 < n && std::isfinite(x[b + 1]) && x[b + 1] > hi) to = (hi + x[b + 1]) / 2;
  spans.push_back({from, to});
}

// The part of segment p-q inside `box` (Liang and Barsky): false when none is.
bool clip_segment(Point& p, Point& q, const Box& box) {
  const double dx = q.first - p.first;
  const double dy = q.second - p.second;
  double t0 = 0;
  double t1 = 1;
  const double edges[4][2] = {{-dx, p.first - box.x_lo},
                              {dx, box.x_hi - p.first},
                              {-dy, p.second - box.y_lo},
                              {dy, box.y_hi - p.second}};
  for (const auto& [direction, room] : edges) {
    if (direction == 0) {
      if (room < 0) return false;  // parallel to this edge and beyond it
      continue;
    }
    const double t = room / direction;
    if (direction < 0) {
      t0 = std::max(t0, t);
    } else {
      t1 = std::min(t1, t);
    }
    if (t0 > t1) return false;
  }
  const Point start = p;
  // An end that is a point of the data stays exactly as it is.
  if (t1 < 1) q = {start.first + t1 * dx, start.second + t1 * dy};
  if (t0 > 0) p = {start.first + t0 * dx, start.second + t0 * dy};
  // On the edge, not a rounding step beyond it.
  for (Point* e : {&p, &q}) {
    e->first = std::clamp(e->first, box.x_lo, box.x_hi);
    e->second = std::clamp(e->second, box.y_lo, box.y_hi);
  }
  return true;
}

}  // namespace

PlotData plot_data(const DirectoryReport& report) {
  PlotData data;
  const RunArrays& arrays = *report.arrays;
  const WorkingStore& store = arrays.store;
  const std::size_t n = arrays.merged_flags.size();
  const std::size_t m = report.second->points;
  const bool first_range = x_range(store.first_x, n, data.x_lo, data.x_hi);
  double lo2 = 0;
  double hi2 = 0;
  const bool second_range = x_range(store.second_x, m, lo2, hi2);
  if (!first_range) {
    data.x_lo = second_range ? lo2 : 0;
    data.x_hi = second_range ? hi2 : 1;
  } else if (data.x_lo == data.x_hi && second_range) {
    // One abscissa is no range to draw the second input over: its range is added.
    data.x_lo = std::min(data.x_lo, lo2);
    data.x_hi = std::max(data.x_hi, hi2);
  }
  const double lo = data.x_lo;
  const double hi = data.x_hi;
  for (std::size_t k = 0; k < n; ++k) add(data.first, store.first_x[k], store.first_y[k], lo, hi);
  for (std::size_t k = 0; k < m; ++k) {
    add(data.second, store.second_x[k], store.second_y[k], lo, hi);
  }
  data.second.as_points = report.second->order == Order::unordered;
  for (std::size_t k = 0; k < n; ++k) {
    if (k == 0 || k + 1 == n || arrays.merged_flags[k] == 0) {
      add_break(data.result);
    } else {
      add(data.result, store.merged_x[k], store.merged_y[k], lo, hi);
    }
  }
  for (const Stretch& s : report.merge->zero_filled_stretches) {
    add_span(data.not_merged, store.first_x, n, s);
  }
  return data;
}

std::vector<Piece> clipped_pieces(const std::vector<Point>& points, const Box& box) {
  std::vector<Piece> pieces;
  Piece piece;
  auto end_piece = [&] {
    if (!piece.points.empty()) pieces.push_back(std::move(piece));
    piece = Piece{};
  };
  auto inside = [&](const Point& p) {
    return p.first >= box.x_lo && p.first <= box.x_hi && p.second >= box.y_lo &&
           p.second <= box.y_hi;
  };
  for (std::size_t k = 0; k < points.size(); ++k) {
    const Point& q = points[k];
    if (std::isnan(q.first)) {
      end_piece();
      continue;
    }
    if (k == 0 || std::isnan(points[k - 1].first)) {
      end_piece();
      if (inside(q)) piece.points.push_back(q);  // a point alone, or a line's start
      continue;
    }
    Point a = points[k - 1];
    Point b = q;
    if (!clip_segment(a, b, box)) {
      end_piece();
      continue;
    }
    if (piece.points.empty() || piece.points.back() != a) {
      end_piece();
      piece.points.push_back(a);
    }
    piece.points.push_back(b);
    if (b != q) end_piece();  // the segment left the box
  }
  end_piece();
  return pieces;
}

}  // namespace fluxcombiner::report
