#include "report/json_report.hpp"

#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "report/display.hpp"
#include "report/warnings.hpp"

namespace fluxcombiner::report {
namespace {

using json = nlohmann::ordered_json;  // keys in the documented order

// A real as the shortest decimal that reads back to it; the double nearest that decimal
// is written by the JSON library with the same digits.
json real(float value) {
  const std::string text = real_text(value);
  if (!std::isfinite(value)) return text;
  return std::strtod(text.c_str(), nullptr);
}

json weight_sum_json(const RunSettings& settings) {
  if (const std::optional<float> single = weight_sum_single(settings)) return real(*single);
  return static_cast<double>(weight_sum(settings));
}

template <std::size_t N>
std::string text(const FixedText<N>& field) {
  return std::string(field.trimmed());
}

json control(const RunSettings& s) {
  return {{"file", control_file_name},
          {"first_name", text(s.first_name)},
          {"first_weight", real(s.first_weight)},
          {"second_name", text(s.second_name)},
          {"second_weight", real(s.second_weight)},
          {"output_name", text(s.output_name)},
          {"weight_sum", weight_sum_json(s)}};
}

json header(const SpectrumHeader& h) {
  return {{"count", h.point_count},        {"text1", text(h.head_text1)},
          {"text2", text(h.head_text2)},   {"tag1", text(h.head_tag1)},
          {"value1", real(h.head_value1)}, {"tag2", text(h.head_tag2)},
          {"value2", real(h.head_value2)}, {"tag3", text(h.head_tag3)},
          {"value3", real(h.head_value3)}, {"note", text(h.head_note)}};
}

json spectrum(const SpectrumFacts& f) {
  return {{"name", f.name},
          {"count", f.count},
          {"points", f.points},
          {"x_min", f.has_range ? real(f.x_min) : json(nullptr)},
          {"x_max", f.has_range ? real(f.x_max) : json(nullptr)},
          {"order", order_name(f.order)},
          {"order_breaks", f.order_breaks},
          {"equal_neighbours", f.equal_neighbours},
          {"nan_x", f.nan_x},
          {"infinite_x", f.infinite_x},
          {"nan_y", f.nan_y},
          {"infinite_y", f.infinite_y},
          {"header", header(f.header)}};
}

json interval(const Interval& i) {
  return {{"index", i.index}, {"lower", real(i.lower)}, {"upper", real(i.upper)}};
}

json merge(const MergeFacts& m, const RunArrays& arrays) {
  json stretches = json::array();
  for (const Stretch& s : m.zero_filled_stretches) {
    stretches.push_back({{"first_position", s.first_position},
                         {"last_position", s.last_position},
                         {"x_from", real(s.x_from)},
                         {"x_to", real(s.x_to)}});
  }
  json held = json::array();
  for (const MultiplyHeld& h : m.multiply_held_first) {
    json intervals = json::array();
    for (const Interval& i : h.intervals) intervals.push_back(interval(i));
    held.push_back({{"position", h.position},
                    {"x", real(h.x)},
                    {"interval_count", h.interval_count},
                    {"intervals", intervals},
                    {"deciding", interval(h.deciding)}});
  }
  json left_out = json::array();
  const std::size_t n = arrays.merged_flags.size();
  if (n >= 1) left_out.push_back({{"position", 1}, {"x", real(arrays.store.first_x[0])}});
  if (n >= 2) left_out.push_back({{"position", n}, {"x", real(arrays.store.first_x[n - 1])}});
  return {{"interior", m.interior},
          {"merged", m.merged},
          {"zero_filled", m.zero_filled},
          {"zero_filled_stretches", stretches},
          {"multiply_held", m.multiply_held},
          {"multiply_held_first", held},
          {"merged_nan", m.merged_nan},
          {"merged_infinite", m.merged_infinite},
          {"left_out", left_out}};
}

json result(const ResultFacts& r) {
  json difference = nullptr;
  if (r.state == ResultState::different) {
    difference = {{"line", r.difference_line},
                  {"expected", r.expected_text ? json(*r.expected_text) : json(nullptr)},
                  {"found", r.found_text ? json(*r.found_text) : json(nullptr)},
                  {"found_ends_line", r.found_text ? json(r.found_ends_line) : json(nullptr)}};
  }
  return {{"name", r.name},
          {"state", result_state_name(r.state)},
          {"reason", r.state == ResultState::unreadable ? json(r.reason) : json(nullptr)},
          {"expected_lines", r.expected_lines},
          {"header", r.header_line},
          {"difference", difference}};
}

}  // namespace

std::string json_report(const DirectoryReport& report) {
  json warnings = json::array();
  for (const Warning& w : report.warnings) warnings.push_back({{"code", w.code}, {"text", w.text}});
  const json object = {
      {"directory", report.directory},
      {"state", state_name(report)},
      {"failure", report.failure ? json(*report.failure) : json(nullptr)},
      {"control", report.settings ? control(*report.settings) : json(nullptr)},
      {"first", report.first ? spectrum(*report.first) : json(nullptr)},
      {"second", report.second ? spectrum(*report.second) : json(nullptr)},
      {"merge", report.merge ? merge(*report.merge, *report.arrays) : json(nullptr)},
      {"result", report.result ? result(*report.result) : json(nullptr)},
      {"warnings", warnings},
  };
  return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace fluxcombiner::report
