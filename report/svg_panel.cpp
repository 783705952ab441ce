#include "report/svg_panel.hpp"

#include <cmath>
#include <cstdio>

namespace fluxcombiner::report {
namespace {

constexpr std::string_view font_small = "font-size=\"12\"";

// A domain bound with all the digits a double needs, for programs that check the picture.
std::string exact(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// "×10" with the exponent raised, for a scaled axis.
std::string scale_text(int exponent) {
  std::string power = std::to_string(exponent);
  if (exponent < 0) power = "\u2212" + power.substr(1);
  return "\u00D710<tspan dy=\"-6\" font-size=\"10\">" + power + "</tspan>";
}

std::string clip_id(const Panel& panel) {
  return panel.id + "-area";
}

}  // namespace

void begin_panel(SvgDocument& svg, const Panel& p) {
  svg.raw("<g id=\"" + p.id + "\" class=\"panel\" data-x-domain=\"" + exact(p.x.lo) + " " +
          exact(p.x.hi) + "\" data-x-drawn=\"" + exact(p.x_from) + " " + exact(p.x_to) +
          "\" data-y-domain=\"" + exact(p.y.lo) + " " + exact(p.y.hi) + "\">\n");
  svg.raw("<clipPath id=\"" + clip_id(p) + "\"><rect x=\"" + coordinate(p.left) + "\" y=\"" +
          coordinate(p.top) + "\" width=\"" + coordinate(p.right - p.left) + "\" height=\"" +
          coordinate(p.bottom - p.top) + "\"/></clipPath>\n");
  svg.rect(p.left, p.top, p.right - p.left, p.bottom - p.top,
           "class=\"plot-area\" fill=\"#FFFFFF\"");
  const std::string grid = "stroke=\"#E4E4E4\" stroke-width=\"1\"";
  const std::string tick = "stroke=\"#444444\" stroke-width=\"1\"";
  for (const double v : p.x.ticks) {
    const double x = p.px(v);
    svg.line(x, p.top, x, p.bottom, grid);
    svg.line(x, p.bottom, x, p.bottom + 5, tick);
    if (p.x_labels) {
      svg.text(x, p.bottom + 19, "text-anchor=\"middle\" " + std::string(font_small),
               tick_label(p.x, v));
    }
  }
  for (const double v : p.y.ticks) {
    if (!p.y_labels) break;
    const double y = p.py(v);
    svg.line(p.left, y, p.right, y, grid);
    svg.line(p.left - 5, y, p.left, y, tick);
    svg.text(p.left - 8, y + 4, "text-anchor=\"end\" " + std::string(font_small),
             tick_label(p.y, v));
  }
  const double above = p.band ? band_height + band_gap : 0;
  if (p.band) {
    const double band_top = p.top - above;
    svg.rect(p.left, band_top, p.right - p.left, band_height,
             "class=\"not-finite-band\" fill=\"#F2F2F2\" stroke=\"#BBBBBB\" stroke-width=\"1\"");
    svg.text(p.left - 8, band_top + band_height / 2 + 4,
             "text-anchor=\"end\" font-size=\"11\" fill=\"#444444\"", "not finite");
  }
  svg.text((p.left + p.right) / 2, p.top - above - 7,
           "text-anchor=\"middle\" font-size=\"13\" font-weight=\"bold\" fill=\"#333333\"",
           p.title);
  if (p.y_labels && p.y.exponent != 0) {
    svg.text(p.left - 8, p.top - 7, "text-anchor=\"end\" font-size=\"12\"",
             scale_text(p.y.exponent));
  }
  if (p.x_labels && p.x.exponent != 0) {
    svg.text(p.right, p.bottom + 40, "text-anchor=\"end\" font-size=\"12\"",
             scale_text(p.x.exponent));
  }
}

void end_panel(SvgDocument& svg, const Panel& p) {
  svg.rect(p.left, p.top, p.right - p.left, p.bottom - p.top,
           "class=\"frame\" fill=\"none\" stroke=\"#444444\" stroke-width=\"1\"");
  svg.raw("</g>\n");
}

void draw_spans(SvgDocument& svg, const Panel& p, const std::vector<Span>& spans) {
  if (spans.empty()) return;
  svg.raw("<g class=\"not-merged\" clip-path=\"url(#" + clip_id(p) + ")\">\n");
  for (const Span& s : spans) {
    double a = p.px(s.from);
    double b = p.px(s.to);
    if (b - a < 2) {  // a single point still shows
      const double mid = (a + b) / 2;
      a = mid - 1;
      b = mid + 1;
    }
    svg.rect(a, p.top, b - a, p.bottom - p.top, "fill=\"url(#not-merged)\"");
  }
  svg.raw("</g>\n");
}

void draw_series(SvgDocument& svg, const Panel& p, const Series& series, const SeriesStyle& style) {
  const Box box = p.drawn();
  const std::string colour(style.colour);
  if (!series.as_points) {
    std::string path;
    for (const Piece& piece : clipped_pieces(series.points, box)) {
      if (piece.points.size() < 2) continue;
      for (std::size_t k = 0; k < piece.points.size(); ++k) {
        path += k == 0 ? 'M' : 'L';
        path += coordinate(p.px(piece.points[k].first)) + ' ' +
                coordinate(p.py(piece.points[k].second));
      }
    }
    if (!path.empty()) {
      svg.raw("<path class=\"line " + std::string(style.name) + "\" fill=\"none\" stroke=\"" +
              colour + "\" stroke-width=\"" + coordinate(style.width) +
              "\" stroke-linejoin=\"round\" d=\"" + path + "\"/>\n");
    }
  }
  // Dots: for every point inside the panel where asked, else for a point alone, which a
  // line does not show.
  const double r_dense = style.width + 0.6;
  const double r_alone = style.width + 2.0;
  std::string dots;
  const std::vector<Point>& points = series.points;
  for (std::size_t k = 0; k < points.size(); ++k) {
    const auto& [x, y] = points[k];
    if (std::isnan(x) || x < box.x_lo || x > box.x_hi || y < box.y_lo || y > box.y_hi) continue;
    const bool alone = (k == 0 || std::isnan(points[k - 1].first)) &&
                       (k + 1 == points.size() || std::isnan(points[k + 1].first));
    if (!(style.dots || series.as_points || alone)) continue;
    dots += "<circle cx=\"" + coordinate(p.px(x)) + "\" cy=\"" + coordinate(p.py(y)) + "\" r=\"" +
            coordinate(alone ? r_alone : r_dense) + "\"/>\n";
  }
  if (!dots.empty()) {
    svg.raw("<g class=\"points " + std::string(style.name) + "\" fill=\"" + colour + "\">\n" +
            dots + "</g>\n");
  }
}

std::string special_symbol(Special kind, double x, double y, double size) {
  const double h = size / 2;
  std::string d;
  const auto to = [&d](char command, double px, double py) {
    d += command;
    d += coordinate(px);
    d += ' ';
    d += coordinate(py);
  };
  switch (kind) {
    case Special::plus_infinity:
      to('M', x, y - h);
      to('L', x + h, y + h);
      to('L', x - h, y + h);
      d += 'Z';
      return d;
    case Special::minus_infinity:
      to('M', x, y + h);
      to('L', x + h, y - h);
      to('L', x - h, y - h);
      d += 'Z';
      return d;
    case Special::nan:
      break;
  }
  const double e = h * 0.8;
  to('M', x - e, y - e);
  to('L', x + e, y + e);
  to('M', x - e, y + e);
  to('L', x + e, y - e);
  return d;
}

void draw_specials(SvgDocument& svg, const Panel& p, const Series& series,
                   const SeriesStyle& style) {
  if (series.specials.empty()) return;
  constexpr double size = 9;
  const std::string colour(style.colour);
  // Every mark in the middle of the band, outside the plot area.
  const double y = p.top - band_gap - band_height / 2;
  std::string marks;
  for (const SpecialPoint& s : series.specials) {
    const double x = p.px(s.x);
    switch (s.kind) {
      case Special::plus_infinity:
        marks += "<path class=\"plus-infinity\" fill=\"" + colour + "\" d=\"" +
                 special_symbol(s.kind, x, y, size) + "\"/>\n";
        break;
      case Special::minus_infinity:
        marks += "<path class=\"minus-infinity\" fill=\"" + colour + "\" d=\"" +
                 special_symbol(s.kind, x, y, size) + "\"/>\n";
        break;
      case Special::nan:
        marks += "<path class=\"nan\" fill=\"none\" stroke=\"" + colour +
                 "\" stroke-width=\"1.8\" d=\"" + special_symbol(s.kind, x, y, size) + "\"/>\n";
        break;
    }
  }
  svg.raw("<g class=\"specials " + std::string(style.name) + "\">\n" + marks + "</g>\n");
}

void panel_message(SvgDocument& svg, const Panel& p, std::string_view text) {
  svg.text((p.left + p.right) / 2, (p.top + p.bottom) / 2 + 5,
           "text-anchor=\"middle\" font-size=\"15\" fill=\"#666666\"", text);
}

}  // namespace fluxcombiner::report
