/*
 * Lays out the facts of one examined directory as indented plain text. A single buffer passes
 * through the section writers in a fixed order: control settings, the two inputs, merge, result,
 * warnings. A section appears only when the report holds its facts, so an examination that stopped
 * early still yields a heading and whatever was learned. The small text helpers return fragments
 * without line ends, and the buffer alone adds indentation and line feeds.
 */
#include "report/text_report.hpp"

#include <algorithm>

#include "report/display.hpp"
#include "report/warnings.hpp"

namespace fluxcombiner::report {
namespace {

// Stretches of zero-filled points listed; the rest are counted.
constexpr std::size_t stretches_shown = 5;

// Collects the report in one string; the section writers share it by reference, so their calls fix
// the order of the lines.
class Lines {
 public:
  // The indent counts steps of two spaces, so 2 gives four. It must not be negative, because the
  // cast would turn it into a huge length.
  void add(const std::string& line, int indent = 0) {
    text_.append(static_cast<std::size_t>(2 * indent), ' ');
    text_ += line;
    text_ += '\n';
  }
  // Moves the text out instead of copying it, so this is the last call on the object.
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

// The fragment is appended straight after the abscissae and so brings its own leading comma; an
// order of none adds nothing. For unordered input it names the prevailing direction and counts the
// places that run against it.
std::string order_text(const SpectrumFacts& input) {
  switch (input.order) {
    case Order::none:
      return "";
    case Order::constant:
      return ", all equal";
    case Order::rising:
      return ", rising";
    case Order::falling:
      return ", falling";
    case Order::unordered:
      return std::string(", unordered: ") + (input.mostly_rising ? "rising" : "falling") +
             " but for " + counted(input.order_breaks, "place") + " where it " +
             (input.mostly_rising ? "falls" : "rises");
  }
  // Reached only by a value that matches no case above; without it the function could end without
  // returning a string.
  return "";
}

// The names are trimmed for display only. The sum comes from the same function that words the
// weight warnings, so both show the same number.
void add_control(Lines& out, const RunSettings& settings) {
  out.add(std::string("control file ") + control_file_name);
  out.add("first input   " + shown(settings.first_name.trimmed()) + ", weight " +
              real_text(settings.first_weight),
          1);
  out.add("second input  " + shown(settings.second_name.trimmed()) + ", weight " +
              real_text(settings.second_weight),
          1);
  out.add("output        " + shown(settings.output_name.trimmed()), 1);
  out.add("the weights sum to " + weight_sum_text(settings), 1);
}

void add_input(Lines& out, const char* role, const SpectrumFacts& input) {
  out.add(std::string(role) + " input " + shown(input.name));
  // The stated count and the points read are both shown because they can differ: a negative count
  // goes with no points.
  out.add("count " + std::to_string(input.count) + ", " + counted(input.points, "point") + " read",
          1);
  const SpectrumHeader& h = input.header;
  out.add("header texts " + quoted(h.head_text1.trimmed()) + " " + quoted(h.head_text2.trimmed()) +
              ", " + shown(h.head_tag1.trimmed()) + " " + real_text(h.head_value1) + ", " +
              shown(h.head_tag2.trimmed()) + " " + real_text(h.head_value2) + ", " +
              shown(h.head_tag3.trimmed()) + " " + real_text(h.head_value3) + ", note " +
              quoted(h.head_note.trimmed()),
          1);
  // Without a range there is no minimum or maximum to print. The point count then tells an empty
  // input from one whose abscissae are all NaN or infinite.
  if (!input.has_range) {
    out.add(input.points == 0 ? "no abscissae" : "no finite abscissa", 1);
  } else if (input.x_min == input.x_max && input.order != Order::constant) {
    // One number is enough when the minimum equals the maximum. Constant order is excluded from
    // this branch, so it takes the range form below and reads as the same number twice, then "all
    // equal".
    out.add("abscissa " + real_text(input.x_min) + order_text(input), 1);
  } else {
    out.add(
        "abscissae " + real_text(input.x_min) + " to " + real_text(input.x_max) + order_text(input),
        1);
  }
  // The + binds tighter than the conditional, so the ending about equal neighbours belongs to the
  // counted branch only.
  std::string values = input.equal_neighbours == 0 ? "no equal neighbouring abscissae"
                                                   : counted(input.equal_neighbours, "pair") +
                                                         " of equal neighbouring abscissae";
  const std::string special = special_values(input);
  values += "; " + (special.empty() ? "no NaN or infinite values" : special);
  out.add(values, 1);
}

std::string stretch_text(const Stretch& s) {
  // Both positions are inclusive, hence the 1: positions 4 to 7 are 4 points. The last must not
  // come before the first, as the subtraction is unsigned.
  const std::size_t points = s.last_position - s.first_position + 1;
  if (points == 1) {
    return real_text(s.x_from) + " (position " + std::to_string(s.first_position) + ")";
  }
  return real_text(s.x_from) + " to " + real_text(s.x_to) + " (positions " +
         std::to_string(s.first_position) + " to " + std::to_string(s.last_position) + ")";
}

// The brackets say that the lower bound is excluded and the upper included, so a point on a bound
// shared by two rising intervals belongs to the earlier one.
std::string interval_text(const Interval& i) {
  return std::to_string(i.index) + " (" + real_text(i.lower) + ", " + real_text(i.upper) + "]";
}

// Positions in the text count from 1, while the array of abscissae counts from 0.
void add_merge(Lines& out, const MergeFacts& merge, const SpectrumFacts& first,
               const RunArrays& arrays) {
  out.add("merge");
  // The abscissae are read only in the other branch, so a first input without points is never
  // indexed.
  if (merge.interior == 0) {
    out.add("no interior point: the first input has " + counted(first.points, "point"), 1);
  } else {
    const auto& x = arrays.store.first_x;
    // With 10 points the interior is positions 2 to 9, and the two ends left out are x[0] and
    // x[9].
    out.add(counted(merge.interior, "interior point") + " (positions 2 to " +
                std::to_string(first.points - 1) + "); the first point (" + real_text(x[0]) +
                ") and the last (" + real_text(x[first.points - 1]) + ") are left out",
            1);
  }
  out.add(std::to_string(merge.merged) + " merged", 1);
  const auto& stretches = merge.zero_filled_stretches;
  if (merge.zero_filled == 0) {
    out.add("0 written as 0 0", 1);
  } else {
    const std::string head = std::to_string(merge.zero_filled) + " written as 0 0, in " +
                             counted(stretches.size(), "stretch", "stretches") + ":";
    // A lone stretch fits on the heading's own line; several get a line each, one level deeper.
    if (stretches.size() == 1) {
      out.add(head + " " + stretch_text(stretches[0]), 1);
    } else {
      out.add(head, 1);
      // The smaller of the two numbers bounds the loop. With 7 stretches, 5 are listed and the
      // line after the loop says "and 2 more".
      for (std::size_t k = 0; k < std::min(stretches.size(), stretches_shown); ++k) {
        out.add(stretch_text(stretches[k]), 2);
      }
      if (stretches.size() > stretches_shown) {
        out.add("and " + std::to_string(stretches.size() - stretches_shown) + " more", 2);
      }
    }
  }
  if (merge.multiply_held == 0) {
    out.add("no point held by more than one interval", 1);
  } else {
    out.add(std::to_string(merge.multiply_held) +
                " held by more than one interval of the second input; the last decides:",
            1);
    // The list may hold fewer points than the total count; the difference is reported after the
    // loop.
    for (const MultiplyHeld& held : merge.multiply_held_first) {
      std::string line = real_text(held.x) + " (position " + std::to_string(held.position) +
                         ") by " + std::to_string(held.interval_count) + " intervals: ";
      for (std::size_t k = 0; k < held.intervals.size(); ++k) {
        if (k > 0) line += ", ";
        line += interval_text(held.intervals[k]);
      }
      // The intervals kept for a point may be fewer than those that hold it, which the dots show.
      // The deciding interval is stored separately, so it is named even when it is not among those
      // listed.
      if (held.interval_count > held.intervals.size()) line += ", ...";
      line += "; " + std::to_string(held.deciding.index) + " decided";
      out.add(line, 2);
    }
    if (merge.multiply_held > merge.multiply_held_first.size()) {
      out.add(
          "and " + std::to_string(merge.multiply_held - merge.multiply_held_first.size()) + " more",
          2);
    }
  }
  if (merge.merged_nan + merge.merged_infinite == 0) {
    out.add("no merged value infinite or NaN", 1);
  } else {
    out.add(counted(merge.merged_infinite + merge.merged_nan, "merged value") +
                " not finite: " + std::to_string(merge.merged_infinite) + " infinite, " +
                std::to_string(merge.merged_nan) + " NaN",
            1);
  }
}

// The switch words the state, and the header line follows in every state, a missing file included.
void add_result(Lines& out, const ResultFacts& result) {
  const std::string head = "result " + shown(result.name) + ": ";
  const std::string lines = counted(result.expected_lines, "line");
  switch (result.state) {
    case ResultState::missing:
      out.add(head + "missing; a run writes " + lines);
      break;
    case ResultState::up_to_date:
      out.add(head + "up to date (" + lines + ")");
      break;
    case ResultState::unreadable:
      out.add(head + "cannot be read: " + result.reason);
      break;
    case ResultState::different:
      out.add(head + "different from what a run writes now (" + lines + "), from line " +
              std::to_string(result.difference_line) + ":");
      // An absent text means that the expected result has already ended at this line. An empty
      // line is a present text and is shown quoted, so the two stay distinct.
      out.add(
          "a run writes:  " + (result.expected_text ? quoted(*result.expected_text)
                                                    : "nothing: its result ends before this line"),
          1);
      // A line can differ by its missing line end alone. The added words then tell apart two
      // quoted texts that look the same.
      out.add("the file holds: " + (result.found_text
                                        ? quoted(*result.found_text) +
                                              (result.found_ends_line ? "" : " without a line end")
                                        : "nothing: it ends before this line"),
              1);
      break;
  }
  out.add("header: " + shown(result.header_line), 1);
}

}  // namespace

// The heading and the warnings section are always written; a failure adds its reason but does not
// stop the sections whose facts are present.
std::string text_report(const DirectoryReport& report) {
  Lines out;
  out.add("directory " + shown(report.directory) + ": " + state_name(report));
  if (report.failure) out.add("cannot be examined: " + *report.failure, 1);
  if (report.settings) add_control(out, *report.settings);
  if (report.first) add_input(out, "first", *report.first);
  if (report.second) add_input(out, "second", *report.second);
  // The merge section also reads the first input and the arrays, so a report that holds merge
  // facts must hold both of these too.
  if (report.merge) add_merge(out, *report.merge, *report.first, *report.arrays);
  if (report.result) add_result(out, *report.result);
  if (report.warnings.empty()) {
    out.add("warnings: none");
  } else {
    out.add("warnings: " + std::to_string(report.warnings.size()));
    for (const Warning& w : report.warnings) out.add(w.text + " [" + w.code + "]", 1);
  }
  return out.take();
}

}  // namespace fluxcombiner::report
