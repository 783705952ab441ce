#include "report/svg_plot.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "report/display.hpp"
#include "report/plot_axes.hpp"
#include "report/plot_series.hpp"
#include "report/svg_document.hpp"

namespace fluxcombiner::report {
namespace {

using L = PlotLayout;

constexpr std::string_view font_small = "font-size=\"12\"";
constexpr std::string_view text_colour = "fill=\"#222222\"";

// "a" when both are equal (or one is blank), else "a + b".
std::string joined(std::string_view a, std::string_view b) {
  if (a == b || b.empty()) return std::string(a);
  if (a.empty()) return std::string(b);
  return std::string(a) + " + " + std::string(b);
}

std::string words(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return std::string(a.empty() ? b : a);
  return std::string(a) + "  " + std::string(b);
}

// The title from the header texts: the object once when both files name the same one.
std::string title_of(const SpectrumHeader& a, const SpectrumHeader& b) {
  const std::string_view a1 = a.head_text1.trimmed();
  const std::string_view b1 = b.head_text1.trimmed();
  const std::string_view a2 = a.head_text2.trimmed();
  const std::string_view b2 = b.head_text2.trimmed();
  if (a1 == b1) return words(a1, joined(a2, b2));
  return joined(words(a1, a2), words(b1, b2));
}

struct Frame {
  Axis x;
  Axis y;
  double px(double v) const { return L::left + (v - x.lo) / (x.hi - x.lo) * (L::right - L::left); }
  double py(double v) const {
    return L::bottom - (v - y.lo) / (y.hi - y.lo) * (L::bottom - L::top);
  }
};

// "×10" with the exponent raised, for a scaled axis.
std::string scale_text(int exponent) {
  std::string power = std::to_string(exponent);
  if (exponent < 0) power = "\u2212" + power.substr(1);
  return "\u00D710<tspan dy=\"-6\" font-size=\"10\">" + power + "</tspan>";
}

void draw_axes(SvgDocument& svg, const Frame& f) {
  const std::string grid = "stroke=\"#E4E4E4\" stroke-width=\"1\"";
  const std::string tick = "stroke=\"#444444\" stroke-width=\"1\"";
  for (const double v : f.x.ticks) {
    const double x = f.px(v);
    svg.line(x, L::top, x, L::bottom, grid);
    svg.line(x, L::bottom, x, L::bottom + 5, tick);
    svg.text(x, L::bottom + 19, "text-anchor=\"middle\" " + std::string(font_small),
             tick_label(f.x, v));
  }
  for (const double v : f.y.ticks) {
    const double y = f.py(v);
    svg.line(L::left, y, L::right, y, grid);
    svg.line(L::left - 5, y, L::left, y, tick);
    svg.text(L::left - 8, y + 4, "text-anchor=\"end\" " + std::string(font_small),
             tick_label(f.y, v));
  }
  svg.rect(L::left, L::top, L::right - L::left, L::bottom - L::top,
           "fill=\"none\" stroke=\"#444444\" stroke-width=\"1\"");
  svg.text((L::left + L::right) / 2, L::bottom + 40, "text-anchor=\"middle\" font-size=\"13\"",
           "abscissa");
  svg.text(22, (L::top + L::bottom) / 2,
           "text-anchor=\"middle\" font-size=\"13\" transform=\"rotate(-90 22 " +
               coordinate((L::top + L::bottom) / 2) + ")\"",
           "ordinate");
  if (f.y.exponent != 0) {
    svg.text(L::left, L::top - 8, "font-size=\"12\"", scale_text(f.y.exponent));
  }
  if (f.x.exponent != 0) {
    svg.text(L::right, L::bottom + 40, "text-anchor=\"end\" font-size=\"12\"",
             scale_text(f.x.exponent));
  }
}

// The stretches written as 0 0, hatched over the whole height of the plot.
void draw_not_merged(SvgDocument& svg, const Frame& f, const std::vector<Span>& spans) {
  svg.raw("<g clip-path=\"url(#plot-area)\">\n");
  for (const Span& s : spans) {
    double a = f.px(s.from);
    double b = f.px(s.to);
    if (b - a < 2) {  // a single point still shows
      const double mid = (a + b) / 2;
      a = mid - 1;
      b = mid + 1;
    }
    svg.rect(a, L::top, b - a, L::bottom - L::top, "fill=\"url(#not-merged)\"");
  }
  svg.raw("</g>\n");
}

// A series as one path, broken at its gaps, and dots where a point stands alone (or for
// every point of a series drawn as points).
void draw_series(SvgDocument& svg, const Frame& f, const Series& series, std::string_view colour,
                 double width) {
  const double y_room = 4 * (L::bottom - L::top);  // far off the plot, kept finite
  auto py = [&](double v) { return std::clamp(f.py(v), L::top - y_room, L::bottom + y_room); };
  std::string path;
  std::string dots;
  for (const Piece& piece : visible_pieces(series, f.x.lo, f.x.hi)) {
    if (piece.points.size() == 1 || series.as_points) {
      // A point alone stands out; a series of points stays light.
      const double r = series.as_points ? width + 0.6 : width + 2.0;
      for (const auto& [x, y] : piece.points) {
        dots += "<circle cx=\"" + coordinate(f.px(x)) + "\" cy=\"" + coordinate(py(y)) + "\" r=\"" +
                coordinate(r) + "\"/>\n";
      }
    }
    if (series.as_points || piece.points.size() < 2) continue;
    for (std::size_t k = 0; k < piece.points.size(); ++k) {
      path += k == 0 ? 'M' : 'L';
      path +=
          coordinate(f.px(piece.points[k].first)) + ' ' + coordinate(py(piece.points[k].second));
    }
  }
  if (!path.empty()) {
    svg.raw("<path fill=\"none\" stroke=\"" + std::string(colour) + "\" stroke-width=\"" +
            coordinate(width) + "\" stroke-linejoin=\"round\" d=\"" + path + "\"/>\n");
  }
  if (!dots.empty()) {
    svg.raw("<g fill=\"" + std::string(colour) + "\">\n" + dots + "</g>\n");
  }
}

void legend_entry(SvgDocument& svg, int row, std::string_view swatch, const std::string& label) {
  const double y = L::bottom + 68 + 22 * row;
  if (swatch == "not-merged") {
    svg.rect(L::left, y - 10, 28, 13, "fill=\"url(#not-merged)\" stroke=\"#999999\"");
  } else {
    svg.rect(L::left, y - 5, 28, 4, "fill=\"" + std::string(swatch) + "\"");
  }
  svg.text(L::left + 38, y, std::string(font_small) + " " + std::string(text_colour), label);
}

std::string input_label(const SpectrumFacts& input, float weight, const Series& series,
                        bool second) {
  std::string label = xml_text(input.name) + ", weight " + real_text(weight) + ": " +
                      counted(input.points, "point");
  if (series.not_finite > 0)
    label += ", " + std::to_string(series.not_finite) + " NaN or infinite (gaps)";
  if (second && series.as_points) label += ", out of order: drawn as points";
  if (second && input.points > 0 && series.outside == input.points - series.not_finite) {
    label += ", none within the first's abscissae";
    if (input.has_range) {
      label += " (" + real_text(input.x_min) + " to " + real_text(input.x_max) + ")";
    }
  } else if (second && series.outside > 0) {
    label += ", " + std::to_string(series.outside) + " outside the first's abscissae";
  }
  return label;
}

}  // namespace

std::string svg_plot(const DirectoryReport& report) {
  const RunSettings& settings = *report.settings;
  const SpectrumFacts& first = *report.first;
  const SpectrumFacts& second = *report.second;
  const MergeFacts& merge = *report.merge;
  const PlotData data = plot_data(report);

  Frame f;
  f.x = make_axis(data.x_lo, data.x_hi, 0.02, 8, true);
  f.y = make_axis(data.y_lo, data.y_hi, 0.06, 6, true);

  SvgDocument svg(L::width, L::height);
  // The title from the header texts, the note below it.
  std::string title = title_of(first.header, second.header);
  if (title.empty()) title = report.directory_name;
  const std::string note =
      joined(first.header.head_note.trimmed(), second.header.head_note.trimmed());
  svg.raw("<title>" + xml_text(title) + "</title>\n");
  svg.raw("<defs>\n<clipPath id=\"plot-area\"><rect x=\"" + coordinate(L::left) + "\" y=\"" +
          coordinate(L::top) + "\" width=\"" + coordinate(L::right - L::left) + "\" height=\"" +
          coordinate(L::bottom - L::top) +
          "\"/></clipPath>\n"
          "<pattern id=\"not-merged\" width=\"8\" height=\"8\" patternUnits=\"userSpaceOnUse\" "
          "patternTransform=\"rotate(45)\"><rect width=\"8\" height=\"8\" fill=\"#F0F0F0\"/>"
          "<line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"8\" stroke=\"#C4C4C4\" stroke-width=\"3\"/>"
          "</pattern>\n</defs>\n");
  svg.rect(0, 0, L::width, L::height, "fill=\"#FFFFFF\"");
  svg.text(L::left, 30, "font-size=\"18\" font-weight=\"bold\" " + std::string(text_colour),
           xml_text(title));
  std::string subtitle = xml_text(note);
  if (!subtitle.empty()) subtitle += "  \u00B7  ";
  subtitle += "directory " + xml_text(report.directory_name, 60);
  svg.text(L::left, 52, "font-size=\"13\" fill=\"#444444\"", subtitle);

  draw_not_merged(svg, f, data.not_merged);
  draw_axes(svg, f);
  svg.raw("<g clip-path=\"url(#plot-area)\">\n");
  // The result wide and beneath, so that it shows beside inputs that coincide with it.
  const double thin = std::max(data.first.drawable, data.second.drawable) > 600 ? 1.0 : 1.4;
  draw_series(svg, f, data.result, result_colour, 2.2 * thin);
  draw_series(svg, f, data.first, first_colour, thin);
  draw_series(svg, f, data.second, second_colour, thin);
  svg.raw("</g>\n");
  if (data.first.drawable + data.second.drawable + data.result.drawable == 0) {
    svg.text((L::left + L::right) / 2, (L::top + L::bottom) / 2,
             "text-anchor=\"middle\" font-size=\"16\" fill=\"#666666\"", "no point to draw");
  }

  legend_entry(svg, 0, first_colour, input_label(first, settings.first_weight, data.first, false));
  legend_entry(svg, 1, second_colour,
               input_label(second, settings.second_weight, data.second, true));
  std::string result_label = xml_text(settings.output_name.trimmed()) +
                             ", the result: " + std::to_string(merge.merged) + " of " +
                             counted(merge.interior, "interior point") + " merged";
  if (data.result.not_finite > 0) {
    result_label += ", " + std::to_string(data.result.not_finite) + " infinite or NaN (gaps)";
  }
  legend_entry(svg, 2, result_colour, result_label);
  legend_entry(svg, 3, "not-merged",
               "not merged: " + counted(merge.zero_filled, "point") +
                   " that no interval holds, written as 0 0");
  return svg.finish();
}

}  // namespace fluxcombiner::report
