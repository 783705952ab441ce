#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace fluxcombiner {

// A text field of fixed length N: shorter values are padded with blanks on the right,
// longer ones are cut on the right. Trailing blanks are padding, never part of the value.
template <std::size_t N>
class FixedText {
 public:
  constexpr FixedText() noexcept { chars_.fill(' '); }
  constexpr explicit FixedText(std::string_view value) noexcept { assign(value); }

  constexpr void assign(std::string_view value) noexcept {
    const std::size_t n = std::min(value.size(), N);
    std::copy_n(value.begin(), n, chars_.begin());
    std::fill(chars_.begin() + static_cast<std::ptrdiff_t>(n), chars_.end(), ' ');
  }

  // All N characters, padding included.
  constexpr std::string_view view() const noexcept { return {chars_.data(), N}; }

  // The value without its trailing blanks.
  constexpr std::string_view trimmed() const noexcept {
    std::size_t n = N;
    while (n > 0 && chars_[n - 1] == ' ') --n;
    return {chars_.data(), n};
  }

  constexpr char* data() noexcept { return chars_.data(); }

  friend constexpr bool operator==(const FixedText&, const FixedText&) = default;

 private:
  std::array<char, N> chars_{};
};

}  // namespace fluxcombiner
