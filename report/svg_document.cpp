#include "report/svg_document.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include "report/display.hpp"

namespace fluxcombiner::report {

std::string xml_text(std::string_view bytes, std::size_t max_bytes) {
  std::string out;
  std::string safe = shown(bytes, max_bytes);
  // U+FFFE and U+FFFF are UTF-8 but not XML characters.
  for (const char* nonchar : {"\xEF\xBF\xBE", "\xEF\xBF\xBF"}) {
    for (std::size_t at = safe.find(nonchar); at != std::string::npos; at = safe.find(nonchar)) {
      safe.replace(at, 3, nonchar[2] == '\xBE' ? "\\xEF\\xBF\\xBE" : "\\xEF\\xBF\\xBF");
    }
  }
  for (const char c : safe) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string coordinate(double value) {
  // In hundredths as an integer, the common case: coordinates of a picture are small.
  if (std::fabs(value) < 1e12) {
    const long long hundredths = std::llround(value * 100);
    const unsigned long long magnitude =
        static_cast<unsigned long long>(hundredths < 0 ? -hundredths : hundredths);
    char text[32];
    char* end = text;
    if (hundredths < 0) *end++ = '-';
    end = std::to_chars(end, text + sizeof text, magnitude / 100).ptr;
    *end++ = '.';
    *end++ = static_cast<char>('0' + magnitude / 10 % 10);
    *end++ = static_cast<char>('0' + magnitude % 10);
    return std::string(text, end);
  }
  char text[400];  // room for any finite double in fixed notation
  const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
  return std::string(text, r.ec == std::errc() ? r.ptr : text);
}

SvgDocument::SvgDocument(double width, double height) {
  const std::string w = coordinate(width);
  const std::string h = coordinate(height);
  text_ =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
      "width=\"" +
      w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h +
      "\" font-family=\"DejaVu Sans, Verdana, Arial, sans-serif\">\n";
}

void SvgDocument::text(double x, double y, std::string_view attributes, std::string_view content) {
  text_ += "<text x=\"" + coordinate(x) + "\" y=\"" + coordinate(y) + "\"";
  if (!attributes.empty()) (text_ += ' ') += attributes;
  text_ += '>';
  text_ += content;
  text_ += "</text>\n";
}

void SvgDocument::line(double x1, double y1, double x2, double y2, std::string_view attributes) {
  text_ += "<line x1=\"" + coordinate(x1) + "\" y1=\"" + coordinate(y1) + "\" x2=\"" +
           coordinate(x2) + "\" y2=\"" + coordinate(y2) + "\" ";
  text_ += attributes;
  text_ += "/>\n";
}

void SvgDocument::rect(double x, double y, double w, double h, std::string_view attributes) {
  text_ += "<rect x=\"" + coordinate(x) + "\" y=\"" + coordinate(y) + "\" width=\"" +
           coordinate(w) + "\" height=\"" + coordinate(h) + "\" ";
  text_ += attributes;
  text_ += "/>\n";
}

std::string SvgDocument::finish() {
  text_ += "</svg>\n";
  return std::move(text_);
}

}  // namespace fluxcombiner::report
