#pragma once

// Fixed-column lines laid out by a layout string such as "(I3,1X,A9,E15.4,'text')":
// a list of descriptors between parentheses, separated by commas. Iw, Aw, Ew.d and Fw.d
// each take the next item; nX (n blanks) and a text between apostrophes take none.
//
// - Iw: the integer right-justified in w columns, a minus sign before a negative value;
//   w asterisks when it needs more than w columns.
// - Aw: a text of length L; L >= w gives its first w characters, L < w gives w - L blanks
//   and then the text.
// - Ew.d: [-]0.DDDDE+XX right-justified in w columns, the d digits being the exact value
//   rounded to nearest (ties to even) at d significant digits, the fraction from 0.1 up to
//   but excluding 1; zero is 0.0000E+00 and a negative zero keeps its sign. The 0 before
//   the point is left out when the field is one column too narrow for it. Infinity,
//   -Infinity and NaN are right-justified; asterisks fill a field too narrow for the value.
// - Fw.d: [-]I.DDDD with d digits after the point, right-justified; the 0 before the point
//   of a magnitude below 1 is left out when the field is one column too narrow for it;
//   asterisks when the value does not fit.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace fluxcombiner {

class LayoutItem {
 public:
  enum class Kind { integer, real, text };

  LayoutItem(std::int64_t value) noexcept : kind_(Kind::integer), integer_(value) {}
  LayoutItem(float value) noexcept : kind_(Kind::real), real_(value) {}
  LayoutItem(std::string_view value) noexcept : kind_(Kind::text), text_(value) {}

  Kind kind() const noexcept { return kind_; }
  std::int64_t integer() const noexcept { return integer_; }
  float real() const noexcept { return real_; }
  std::string_view text() const noexcept { return text_; }

 private:
  Kind kind_;
  std::int64_t integer_ = 0;
  float real_ = 0.0f;
  std::string_view text_;
};

enum class LayoutError {
  none,
  malformed,       // the layout string is not a list of known descriptors
  item_mismatch,   // an item of the wrong kind for its descriptor
  too_few_items,   // more descriptors that take items than items
  too_many_items,  // items left over
  line_too_long,   // the line does not fit the output buffer
};

struct LayoutResult {
  std::size_t length;  // characters written to the output
  LayoutError ec;
};

// Lays out `items` by `layout` into out[0, capacity); no line end is added.
LayoutResult format_layout(std::string_view layout, std::span<const LayoutItem> items, char* out,
                           std::size_t capacity) noexcept;

}  // namespace fluxcombiner
