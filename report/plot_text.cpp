#include "report/plot_text.hpp"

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

}  // namespace fluxcombiner::report
