#include "report/plot_text.hpp"

#include <algorithm>

#include "report/display.hpp"

namespace fluxcombiner::report {
namespace {

bool continues_character(char c) {
  return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u;
}

// The characters (not bytes) of `text`.
std::size_t characters(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += continues_character(c) ? 0 : 1;
  return n;
}

// The bytes of the first `count` characters of `text`.
std::size_t bytes_of(std::string_view text, std::size_t count) {
  std::size_t k = 0;
  for (std::size_t seen = 0; k < text.size(); ++k) {
    if (!continues_character(text[k]) && seen++ == count) break;
  }
  return k;
}

}  // namespace

std::vector<std::string> wrap_text(std::string_view text, std::size_t columns) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t line_characters = 0;
  while (!text.empty()) {
    const std::size_t blank = text.find(' ');
    std::string_view word = text.substr(0, blank);
    text.remove_prefix(blank == std::string_view::npos ? text.size() : blank + 1);
    if (word.empty()) continue;
    std::size_t length = characters(word);
    if (line_characters > 0 && line_characters + 1 + length > columns) {
      lines.push_back(std::move(line));
      line.clear();
      line_characters = 0;
    }
    while (length > columns) {  // a word wider than a line
      const std::size_t room = columns - line_characters - (line_characters > 0 ? 1 : 0);
      if (line_characters > 0) line += ' ';
      const std::size_t cut = bytes_of(word, room);
      line += word.substr(0, cut);
      lines.push_back(std::move(line));
      line.clear();
      line_characters = 0;
      word.remove_prefix(cut);
      length -= room;
    }
    if (line_characters > 0) {
      line += ' ';
      ++line_characters;
    }
    line += word;
    line_characters += length;
  }
  if (line_characters > 0) lines.push_back(std::move(line));
  return lines;
}

namespace {

// How serious a warning is for the picture, most serious first: units that differ (the
// axes show the first input's units alone), nothing merged (the result panel is empty),
// then the rest.
int rank(const Warning& w) {
  if (w.code == "units-differ") return 0;
  if (w.code == "nothing-merged") return 1;
  return 2;
}

// The lines of `warnings` in their order; `shown` tells how many fit.
std::vector<std::string> lines_in_order(const std::vector<Warning>& warnings, std::size_t columns,
                                        std::size_t max_lines, std::size_t& shown);

}  // namespace

std::vector<std::string> warning_lines(const std::vector<Warning>& warnings, std::size_t columns,
                                       std::size_t max_lines) {
  std::size_t shown = 0;
  std::vector<std::string> lines = lines_in_order(warnings, columns, max_lines, shown);
  if (shown == warnings.size()) return lines;
  // Not all of them fit: the most serious go first.
  std::vector<Warning> ranked = warnings;
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const Warning& a, const Warning& b) { return rank(a) < rank(b); });
  return lines_in_order(ranked, columns, max_lines, shown);
}

namespace {

std::vector<std::string> lines_in_order(const std::vector<Warning>& warnings, std::size_t columns,
                                        std::size_t max_lines, std::size_t& shown) {
  std::vector<std::string> lines;
  shown = 0;
  if (warnings.empty()) return lines;
  lines.push_back(counted(warnings.size(), "warning") + ":");
  std::size_t shown_warnings = 0;
  for (const Warning& w : warnings) {
    const std::vector<std::string> wrapped = wrap_text(w.text, columns - 2);
    // Room for this warning, and for the line of those left out after it.
    const bool last = shown_warnings + 1 == warnings.size();
    if (lines.size() + wrapped.size() + (last ? 0 : 1) > max_lines) break;
    for (std::size_t k = 0; k < wrapped.size(); ++k) {
      lines.push_back((k == 0 ? "\u2022 " : "  ") + wrapped[k]);
    }
    ++shown_warnings;
  }
  shown = shown_warnings;
  if (shown_warnings < warnings.size()) {
    lines.push_back("and " + std::to_string(warnings.size() - shown_warnings) +
                    (shown_warnings == 0 ? " warnings" : " more") + ": see the text report");
  }
  return lines;
}

}  // namespace

}  // namespace fluxcombiner::report
