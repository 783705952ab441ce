#pragma once

// How a control file's lines are laid out beyond the values a run reads from them, for
// the mistakes a user makes in writing one: each value begins a line of its own and the
// rest of that line is a note, so a decimal comma, a second number on a weight's line, a
// comment line or all five values on one line are read without complaint, or fail at a
// later value. Nothing here reads a file; the texts are those of the lines from where a
// read found its value.

#include <string_view>

namespace fluxcombiner {

// What a weight's line holds after the value read from it.
enum class WeightExtra {
  none,
  decimal_comma,  // "0,75": the integer 0 read, the comma ending it
  second_number,  // "0.5 0.25": a number after the value, which no read takes
};

struct WeightLine {
  WeightExtra extra = WeightExtra::none;
  std::string_view value;  // the value as written ("0")
  std::string_view after;  // what follows it: the digits after the comma, or the number
};

// The weight's line from its value on, judged.
WeightLine judge_weight_line(std::string_view line) noexcept;

// True where `line`, the first name's line from that name on, holds five values in the
// order of a control file: a name, a real, a name, a real, a name.
bool holds_all_control_values(std::string_view line) noexcept;

// A control file whose reading failed, by the shape of its first lines.
enum class ControlShape {
  ordinary,
  comment_first,  // the first name begins with '#': a comment line, read as a name
  one_line,       // the first line holds all five values
};

// The shape of a control file from its first name and that name's line from it on.
ControlShape control_shape(std::string_view first_name, std::string_view first_line) noexcept;

// The hint the tool prints after the diagnostic of a control file of `shape`, saying what
// a control file looks like; empty for ControlShape::ordinary.
std::string_view control_hint(ControlShape shape) noexcept;

}  // namespace fluxcombiner
