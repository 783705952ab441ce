#include "report/svg_plot.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "report/display.hpp"
#include "report/plot_axes.hpp"
#include "report/plot_series.hpp"
#include "report/plot_text.hpp"
#include "report/svg_document.hpp"
#include "report/svg_panel.hpp"

namespace fluxcombiner::report {
namespace {

using L = PlotLayout;

constexpr std::string_view font_small = "font-size=\"12\"";
constexpr std::string_view text_colour = "fill=\"#222222\"";
constexpr std::string_view warning_colour = "#A8201A";

// The warnings shown in the picture: whole, in lines of at most this many characters, and
// at most so many lines; the text report has them all.
constexpr std::size_t warning_columns = 140;
constexpr std::size_t warning_lines_at_most = 8;
constexpr double line_height = 16;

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

// The ordinates a panel shows: the range of its series' finite ordinates, else 0 to 1.
Axis y_axis(std::initializer_list<const Series*> series) {
  bool any = false;
  double lo = 0;
  double hi = 1;
  for (const Series* s : series) {
    if (!s->has_y) continue;
    lo = any ? std::min(lo, s->y_lo) : s->y_lo;
    hi = any ? std::max(hi, s->y_hi) : s->y_hi;
    any = true;
  }
  // Room for the marks on the frame, so that they cover no point.
  return make_axis(lo, hi, 0.08, 6, true);
}

std::size_t special_total(const Series& s) {
  return s.special_count[0] + s.special_count[1] + s.special_count[2];
}

// ", 1 NaN and 2 +Infinity ordinates marked in the band"
std::string specials_text(const Series& s) {
  const char* names[3] = {"NaN", "+Infinity", "\u2212Infinity"};
  std::vector<std::string> parts;
  for (int k = 0; k < 3; ++k) {
    if (s.special_count[k] > 0)
      parts.push_back(std::to_string(s.special_count[k]) + ' ' + names[k]);
  }
  if (parts.empty()) return "";
  std::string text = ", ";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) text += k + 1 == parts.size() ? " and " : ", ";
    text += parts[k];
  }
  return text + (special_total(s) == 1 ? " ordinate" : " ordinates") + " marked in the band";
}

// ", 90 left out: outside the abscissae drawn"; ", 2 left out: NaN abscissae"
std::string left_out_text(const Series& s, const PlotData& data) {
  std::string text;
  if (s.outside > 0) {
    text += ", " + std::to_string(s.outside) + " left out";
    text += s.outside == s.total ? " (all)" : "";
    text += ": outside the abscissae drawn, " + real_text(static_cast<float>(data.x_lo)) + " to " +
            real_text(static_cast<float>(data.x_hi));
  }
  if (s.no_abscissa > 0) {
    text += ", " + std::to_string(s.no_abscissa) +
            " left out: " + (s.no_abscissa == 1 ? "a NaN abscissa" : "NaN abscissae");
  }
  return text;
}

std::string input_label(const SpectrumFacts& input, float weight, const Series& series,
                        const PlotData& data) {
  std::string label =
      input.name + ", weight " + real_text(weight) + ": " + counted(input.points, "point");
  if (series.as_points) label += ", out of order: drawn as points";
  label += specials_text(series);
  label += left_out_text(series, data);
  if (series.outside > 0 && series.outside == series.total && input.has_range) {
    label += "; its own run from " + real_text(input.x_min) + " to " + real_text(input.x_max);
  }
  return label;
}

// The legend's labels in lines of at most this many characters.
constexpr std::size_t legend_columns = 130;
constexpr double legend_row = 22;   // from one entry to the next
constexpr double legend_line = 16;  // from one line of an entry to its next

// An entry of the legend: a swatch and its label, wrapped.
struct LegendEntry {
  enum class Swatch { line, line_and_dot, hatch } swatch;
  std::string_view colour;
  std::vector<std::string> lines;
};

LegendEntry entry(LegendEntry::Swatch swatch, std::string_view colour, const std::string& label) {
  return {swatch, colour, wrap_text(label, legend_columns)};
}

// The height the entries take, from the first one's line to below the last.
double legend_height(const std::vector<LegendEntry>& entries) {
  double height = 0;
  for (const LegendEntry& e : entries) {
    height += legend_row + legend_line * static_cast<double>(e.lines.size() - 1);
  }
  return height;
}

struct Legend {
  SvgDocument& svg;
  double y;  // the baseline of the next entry

  void add(const LegendEntry& e) {
    const std::string colour(e.colour);
    if (e.swatch == LegendEntry::Swatch::hatch) {
      svg.rect(L::left, y - 10, 28, 13, "fill=\"url(#not-merged)\" stroke=\"#999999\"");
    } else {
      svg.rect(L::left, y - 5, 28, 4, "fill=\"" + colour + "\"");
    }
    if (e.swatch == LegendEntry::Swatch::line_and_dot) {
      svg.raw("<circle cx=\"" + coordinate(L::left + 14) + "\" cy=\"" + coordinate(y - 3) +
              "\" r=\"3\" fill=\"" + colour + "\"/>\n");
    }
    for (std::size_t k = 0; k < e.lines.size(); ++k) {
      svg.text(L::left + 38, y + legend_line * static_cast<double>(k),
               std::string(font_small) + " " + std::string(text_colour),
               xml_text(e.lines[k], no_cut));
    }
    y += legend_row + legend_line * static_cast<double>(e.lines.size() - 1);
  }
  void symbols_entry(const bool (&present)[3]) {
    svg.text(L::left, y, std::string(font_small) + " " + std::string(text_colour),
             "ordinates not finite, in the band above a panel, in the colour of their series:");
    const struct {
      Special kind;
      const char* label;
    } symbols[] = {{Special::plus_infinity, "+Infinity"},
                   {Special::minus_infinity, "\u2212Infinity"},
                   {Special::nan, "NaN"}};
    double x = L::left + 480;
    for (const auto& s : symbols) {
      if (!present[static_cast<int>(s.kind)]) continue;
      const std::string d = special_symbol(s.kind, x + 5, y - 4, 9);
      if (s.kind == Special::nan) {
        svg.raw("<path fill=\"none\" stroke=\"#555555\" stroke-width=\"1.8\" d=\"" + d + "\"/>\n");
      } else {
        svg.raw("<path fill=\"#555555\" d=\"" + d + "\"/>\n");
      }
      svg.text(x + 15, y, std::string(font_small) + " " + std::string(text_colour), s.label);
      x += 110;
    }
    y += legend_row;
  }
};

// The legend: both inputs, the result, the hatching of what was not merged.
std::vector<LegendEntry> legend_entries(const DirectoryReport& report, const PlotData& data,
                                        bool result_dots) {
  const RunSettings& settings = *report.settings;
  const MergeFacts& merge = *report.merge;
  std::vector<LegendEntry> entries;
  entries.push_back(entry(LegendEntry::Swatch::line, first_colour,
                          input_label(*report.first, settings.first_weight, data.first, data)));
  entries.push_back(entry(LegendEntry::Swatch::line, second_colour,
                          input_label(*report.second, settings.second_weight, data.second, data)));
  std::string result_label = std::string(settings.output_name.trimmed()) +
                             ", the result: " + std::to_string(merge.merged) + " of " +
                             counted(merge.interior, "interior point") + " merged";
  result_label += specials_text(data.result);
  entries.push_back(
      entry(result_dots ? LegendEntry::Swatch::line_and_dot : LegendEntry::Swatch::line,
            result_colour, result_label));
  entries.push_back(entry(LegendEntry::Swatch::hatch, "",
                          "not merged: " + counted(merge.zero_filled, "point") +
                              " that no interval holds, written as 0 0"));
  return entries;
}

// The warnings block, its first line (the heading) at `top`.
void draw_warnings(SvgDocument& svg, const std::vector<std::string>& lines, double top) {
  if (lines.empty()) return;
  svg.raw("<g class=\"warnings\" fill=\"" + std::string(warning_colour) + "\" font-size=\"12\">\n");
  for (std::size_t k = 0; k < lines.size(); ++k) {
    // A warning's further lines stand under its first word.
    const bool continued = lines[k].compare(0, 2, "  ") == 0;
    svg.text(L::left + (continued ? 10 : 0), top + line_height * static_cast<double>(k),
             k == 0 ? "font-weight=\"bold\"" : "",
             xml_text(continued ? lines[k].substr(2) : lines[k], no_cut));
  }
  svg.raw("</g>\n");
}

// A y label rotated along the left of a panel.
void y_label(SvgDocument& svg, const Panel& p, const std::string& label) {
  const double mid = (p.top + p.bottom) / 2;
  svg.text(22, mid,
           "text-anchor=\"middle\" font-size=\"13\" transform=\"rotate(-90 22 " + coordinate(mid) +
               ")\"",
           label);
}

}  // namespace

std::string svg_plot(const DirectoryReport& report, const PlotOptions& options) {
  const RunSettings& settings = *report.settings;
  const SpectrumFacts& first = *report.first;
  const SpectrumFacts& second = *report.second;
  const MergeFacts& merge = *report.merge;
  const PlotData data = plot_data(report);

  // The layout from the top: title and subtitle, warnings, the two panels, the legend.
  const std::vector<std::string> warnings =
      warning_lines(report.warnings, warning_columns, warning_lines_at_most);
  const double warnings_top = 62;
  const double warnings_bottom = warnings_top + line_height * static_cast<double>(warnings.size());
  Panel inputs;
  inputs.id = "inputs";
  inputs.title = "the inputs";
  inputs.left = L::left;
  inputs.right = L::right;
  // A panel with ordinates that are not finite has their band above its frame.
  inputs.band = !data.first.specials.empty() || !data.second.specials.empty();
  const double band_room = band_height + band_gap;
  inputs.top = warnings_bottom + (warnings.empty() ? 22 : 30) + (inputs.band ? band_room : 0);
  inputs.bottom = inputs.top + 270;
  Panel result = inputs;
  result.id = "result";
  result.title = "the result, " + xml_text(settings.output_name.trimmed());
  result.band = !data.result.specials.empty();
  result.top = inputs.bottom + 34 + (result.band ? band_room : 0);
  result.bottom = result.top + 190;
  result.x_labels = true;
  inputs.x = make_axis(data.x_lo, data.x_hi, 0.02, 8, true);
  inputs.x_from = data.x_lo;
  inputs.x_to = data.x_hi;
  result.x = inputs.x;
  result.x_from = data.x_lo;
  result.x_to = data.x_hi;
  inputs.y = y_axis({&data.first, &data.second});
  result.y = y_axis({&data.result});
  inputs.y_labels = data.first.has_y || data.second.has_y;
  result.y_labels = data.result.has_y;

  bool present[3] = {false, false, false};
  for (const Series* s : {&data.first, &data.second, &data.result}) {
    for (int k = 0; k < 3; ++k) present[k] = present[k] || s->special_count[k] > 0;
  }
  const bool any_special = present[0] || present[1] || present[2];
  // Lines thinner where the points are dense.
  const std::size_t densest = std::max(data.first.drawable, data.second.drawable);
  const double thin = densest > 600 ? 1.0 : 1.4;
  const SeriesStyle result_style{"result", result_colour, thin + 0.4, data.result.drawable <= 400};
  const std::vector<LegendEntry> entries = legend_entries(report, data, result_style.dots);
  const double legend_top = result.bottom + 68;
  const double height =
      legend_top + legend_height(entries) + (any_special ? legend_row : 0) - legend_row + 20;

  SvgDocument svg(L::width, height);
  std::string title = title_of(first.header, second.header);
  if (title.empty()) title = report.directory_name;
  const std::string note =
      joined(first.header.head_note.trimmed(), second.header.head_note.trimmed());
  svg.raw("<title>" + xml_text(title) + "</title>\n");
  svg.raw(
      "<defs>\n<pattern id=\"not-merged\" width=\"8\" height=\"8\" patternUnits=\"userSpaceOnUse\" "
      "patternTransform=\"rotate(45)\"><rect width=\"8\" height=\"8\" fill=\"#F0F0F0\"/>"
      "<line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"8\" stroke=\"#C4C4C4\" stroke-width=\"3\"/>"
      "</pattern>\n</defs>\n");
  svg.rect(0, 0, L::width, height, "fill=\"#FFFFFF\"");
  svg.text(L::left, 30, "font-size=\"18\" font-weight=\"bold\" " + std::string(text_colour),
           xml_text(title));
  std::string subtitle = xml_text(note);
  if (!subtitle.empty()) subtitle += "  \u00B7  ";
  subtitle += "directory " + xml_text(report.directory_name, 60);
  svg.text(L::left, 52, "font-size=\"13\" fill=\"#444444\"", subtitle);

  draw_warnings(svg, warnings, warnings_top + 12);

  begin_panel(svg, inputs);
  svg.raw("<g clip-path=\"url(#inputs-area)\">\n");
  draw_series(svg, inputs, data.first, {"first", first_colour, thin, false});
  draw_series(svg, inputs, data.second, {"second", second_colour, thin, false});
  svg.raw("</g>\n");
  draw_specials(svg, inputs, data.first, {"first", first_colour, thin, false});
  draw_specials(svg, inputs, data.second, {"second", second_colour, thin, false});
  if (data.first.drawable + data.second.drawable + special_total(data.first) +
          special_total(data.second) ==
      0) {
    panel_message(svg, inputs, "no point to draw");
  }
  end_panel(svg, inputs);

  begin_panel(svg, result);
  draw_spans(svg, result, data.not_merged);
  svg.raw("<g clip-path=\"url(#result-area)\">\n");
  draw_series(svg, result, data.result, result_style);
  svg.raw("</g>\n");
  draw_specials(svg, result, data.result, result_style);
  if (data.result.drawable + special_total(data.result) == 0) {
    panel_message(svg, result,
                  merge.interior == 0 ? "no interior point: the result holds its header alone"
                                      : "no point merged");
  }
  end_panel(svg, result);

  // The axes' names, with the units where the inputs give them.
  svg.text((L::left + L::right) / 2, result.bottom + 40, "text-anchor=\"middle\" font-size=\"13\"",
           xml_text(options.x_label, no_cut));
  y_label(svg, inputs, xml_text(options.y_label, no_cut));
  y_label(svg, result, xml_text(options.y_label, no_cut));

  Legend legend{svg, legend_top};
  for (const LegendEntry& e : entries) legend.add(e);
  if (any_special) legend.symbols_entry(present);
  return svg.finish();
}

}  // namespace fluxcombiner::report
