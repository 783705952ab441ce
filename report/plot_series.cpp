#include "report/plot_series.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fluxcombiner::report {
namespace {

constexpr double gap = std::numeric_limits<double>::quiet_NaN();

bool finite(double x, double y) {
  return std::isfinite(x) && std::isfinite(y);
}

void add(Series& series, float x, float y) {
  if (finite(x, y)) {
    series.points.emplace_back(x, y);
  } else {
    series.points.emplace_back(gap, gap);
    ++series.not_finite;
  }
}

// Counts the points within [lo, hi] and widens [y_lo, y_hi] (once `have_y`) by their
// ordinates.
void measure(Series& series, double lo, double hi, double& y_lo, double& y_hi, bool& have_y) {
  for (const auto& [x, y] : series.points) {
    if (std::isnan(x)) continue;
    if (x < lo || x > hi) {
      ++series.outside;
      continue;
    }
    ++series.drawable;
    y_lo = have_y ? std::min(y_lo, y) : y;
    y_hi = have_y ? std::max(y_hi, y) : y;
    have_y = true;
  }
}

bool x_range(const Series& series, double& lo, double& hi) {
  bool any = false;
  for (const auto& [x, y] : series.points) {
    if (std::isnan(x)) continue;
    lo = any ? std::min(lo, x) : x;
    hi = any ? std::max(hi, x) : x;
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

Point at_bound(const Point& p, const Point& q, double bound) {
  const double t = (bound - p.first) / (q.first - p.first);
  return {bound, p.second + t * (q.second - p.second)};
}

}  // namespace

PlotData plot_data(const DirectoryReport& report) {
  PlotData data;
  const RunArrays& arrays = *report.arrays;
  const WorkingStore& store = arrays.store;
  const std::size_t n = arrays.merged_flags.size();
  const std::size_t m = report.second->points;
  for (std::size_t k = 0; k < n; ++k) add(data.first, store.first_x[k], store.first_y[k]);
  for (std::size_t k = 0; k < m; ++k) add(data.second, store.second_x[k], store.second_y[k]);
  data.second.as_points = report.second->order == Order::unordered;
  for (std::size_t k = 0; k < n; ++k) {
    if (k == 0 || k + 1 == n || arrays.merged_flags[k] == 0) {
      data.result.points.emplace_back(gap, gap);
    } else {
      add(data.result, store.merged_x[k], store.merged_y[k]);
    }
  }
  if (!x_range(data.first, data.x_lo, data.x_hi) && !x_range(data.second, data.x_lo, data.x_hi)) {
    data.x_lo = 0;
    data.x_hi = 1;
  }
  bool have_y = false;
  for (Series* s : {&data.first, &data.second, &data.result}) {
    measure(*s, data.x_lo, data.x_hi, data.y_lo, data.y_hi, have_y);
  }
  if (!have_y) {
    data.y_lo = 0;
    data.y_hi = 1;
  }
  for (const Stretch& s : report.merge->zero_filled_stretches) {
    add_span(data.not_merged, store.first_x, n, s);
  }
  return data;
}

std::vector<Piece> visible_pieces(const Series& series, double lo, double hi) {
  std::vector<Piece> pieces;
  Piece piece;
  auto end_piece = [&] {
    if (!piece.points.empty()) pieces.push_back(std::move(piece));
    piece = Piece{};
  };
  auto inside = [&](const Point& p) { return p.first >= lo && p.first <= hi; };
  const std::vector<Point>& points = series.points;
  for (std::size_t k = 0; k < points.size(); ++k) {
    const Point& q = points[k];
    if (std::isnan(q.first)) {
      end_piece();
      continue;
    }
    const bool has_previous = k > 0 && !std::isnan(points[k - 1].first);
    if (!has_previous) {
      end_piece();
      if (inside(q)) piece.points.push_back(q);
      continue;
    }
    const Point& p = points[k - 1];
    if (inside(p) && inside(q)) {
      piece.points.push_back(q);
    } else if (inside(p)) {
      piece.points.push_back(at_bound(p, q, q.first < lo ? lo : hi));
      end_piece();
    } else if (inside(q)) {
      end_piece();
      piece.points.push_back(at_bound(p, q, p.first < lo ? lo : hi));
      piece.points.push_back(q);
    } else if ((p.first < lo && q.first > hi) || (p.first > hi && q.first < lo)) {
      end_piece();
      piece.points.push_back(at_bound(p, q, p.first < lo ? lo : hi));
      piece.points.push_back(at_bound(p, q, p.first < lo ? hi : lo));
      end_piece();
    }
  }
  end_piece();
  return pieces;
}

}  // namespace fluxcombiner::report
