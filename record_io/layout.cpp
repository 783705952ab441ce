#include "record_io/layout.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace fluxcombiner {
namespace {

class LineWriter {
 public:
  LineWriter(char* out, std::size_t capacity) noexcept : out_(out), capacity_(capacity) {}

  bool fill(char c, std::size_t n) noexcept {
    if (n > capacity_ - size_) return false;
    std::memset(out_ + size_, c, n);
    size_ += n;
    return true;
  }

  bool text(std::string_view s) noexcept {
    if (s.size() > capacity_ - size_) return false;
    std::memcpy(out_ + size_, s.data(), s.size());
    size_ += s.size();
    return true;
  }

  // `s` right-justified in `width` columns, or `width` asterisks when it is wider.
  bool right(std::string_view s, std::size_t width) noexcept {
    if (s.size() > width) return fill('*', width);
    return fill(' ', width - s.size()) && text(s);
  }

  std::size_t size() const noexcept { return size_; }

 private:
  char* out_;
  std::size_t capacity_;
  std::size_t size_ = 0;
};

// Ew.d: [-]0.DDDDE+XX. std::to_chars gives the exact value rounded to d significant
// digits, ties to even, as D.DDDe+X; the fraction form moves the point one place left and
// raises the exponent by one, so a value that rounds up to 10 (9.99995 at d = 4) is
// 0.1000E+02 without any special case.
std::size_t format_e(float value, int digits, char* out) noexcept {
  if (std::isnan(value)) return std::strlen(std::strcpy(out, "NaN"));
  if (std::isinf(value)) return std::strlen(std::strcpy(out, value < 0 ? "-Infinity" : "Infinity"));
  char sci[64];
  const auto r = std::to_chars(sci, sci + sizeof sci, std::fabs(value),
                               std::chars_format::scientific, digits - 1);
  std::size_t n = 0;
  if (std::signbit(value)) out[n++] = '-';
  out[n++] = '0';
  out[n++] = '.';
  const char* p = sci;
  out[n++] = *p++;  // the first significant digit
  if (p != r.ptr && *p == '.') ++p;
  while (p != r.ptr && *p != 'e') out[n++] = *p++;
  int exponent = 0;
  if (p != r.ptr) std::from_chars(p + 1 + (p[1] == '+'), r.ptr, exponent);
  if (value != 0.0f) ++exponent;  // zero is written with the exponent +00
  out[n++] = 'E';
  out[n++] = exponent < 0 ? '-' : '+';
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude >= 100) out[n++] = static_cast<char>('0' + magnitude / 100);
  out[n++] = static_cast<char>('0' + magnitude / 10 % 10);
  out[n++] = static_cast<char>('0' + magnitude % 10);
  return n;
}

// Room for the text of any E or F field: at most a sign, 39 integer digits, a point and
// the 30 decimals that a layout may ask for.
constexpr std::size_t field_room = 1 + 39 + 1 + max_layout_decimals;

std::size_t format_f(float value, int digits, char* out) noexcept {
  if (std::isnan(value)) return std::strlen(std::strcpy(out, "NaN"));
  if (std::isinf(value)) return std::strlen(std::strcpy(out, value < 0 ? "-Infinity" : "Infinity"));
  const auto r = std::to_chars(out, out + field_room, value, std::chars_format::fixed, digits);
  return static_cast<std::size_t>(r.ptr - out);
}

// Drops the 0 before the point ("0.5" -> ".5", "-0.5" -> "-.5") when the field is one
// column too narrow for it.
std::string_view fit_leading_zero(char* text, std::size_t n, std::size_t width) noexcept {
  if (n <= width) return {text, n};
  const std::size_t zero = text[0] == '-' ? 1 : 0;
  if (n == width + 1 && text[zero] == '0' && text[zero + 1] == '.') {
    std::memmove(text + zero, text + zero + 1, n - zero - 1);
    --n;
  }
  return {text, n};
}

}  // namespace

LayoutResult format_layout(std::string_view layout, std::span<const LayoutItem> items, char* out,
                           std::size_t capacity) noexcept {
  LineWriter line(out, capacity);
  std::size_t next_item = 0;
  auto result = [&](LayoutError ec) { return LayoutResult{line.size(), ec}; };

  if (layout.size() < 2 || layout.front() != '(' || layout.back() != ')') {
    return result(LayoutError::malformed);
  }
  const std::string_view body = layout.substr(1, layout.size() - 2);
  std::size_t p = 0;
  while (p < body.size()) {
    LayoutDescriptor d;
    if (const LayoutError ec = next_descriptor(body, p, d); ec != LayoutError::none) {
      return result(ec);
    }
    bool fits = true;
    using Code = LayoutDescriptor::Code;
    if (d.code == Code::literal) {
      fits = line.text(d.literal);
    } else if (d.code == Code::blanks) {
      fits = line.fill(' ', d.width);
    } else {
      if (next_item == items.size()) return result(LayoutError::too_few_items);
      const LayoutItem& item = items[next_item++];
      char text[field_room + 1];
      switch (d.code) {
        case Code::I: {
          if (item.kind() != LayoutItem::Kind::integer) return result(LayoutError::item_mismatch);
          const auto r = std::to_chars(text, text + sizeof text, item.integer());
          fits = line.right({text, static_cast<std::size_t>(r.ptr - text)}, d.width);
          break;
        }
        case Code::A: {
          if (item.kind() != LayoutItem::Kind::text) return result(LayoutError::item_mismatch);
          const std::string_view s = item.text();
          fits = s.size() >= d.width ? line.text(s.substr(0, d.width)) : line.right(s, d.width);
          break;
        }
        default: {  // E and F
          if (item.kind() != LayoutItem::Kind::real) return result(LayoutError::item_mismatch);
          const int digits = static_cast<int>(d.digits);
          const std::size_t n = d.code == Code::E ? format_e(item.real(), digits, text)
                                                  : format_f(item.real(), digits, text);
          fits = line.right(fit_leading_zero(text, n, d.width), d.width);
          break;
        }
      }
    }
    if (!fits) return result(LayoutError::line_too_long);
  }
  if (next_item != items.size()) return result(LayoutError::too_many_items);
  return result(LayoutError::none);
}

}  // namespace fluxcombiner
