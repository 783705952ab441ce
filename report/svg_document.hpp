#pragma once

// A small writer of SVG text: elements with attributes, coordinates with two decimals, and
// texts from files made safe for XML.

#include <string>
#include <string_view>

namespace fluxcombiner::report {

// Bytes from a file as XML character data: shown() first (no control character, valid
// UTF-8), then the five XML specials as entities.
std::string xml_text(std::string_view bytes, std::size_t max_bytes = 120);

// A coordinate as SVG text: two decimals, no "-0.00".
std::string coordinate(double value);

class SvgDocument {
 public:
  SvgDocument(double width, double height);

  // Appends markup as it is (its texts already made safe).
  void raw(std::string_view markup) { text_ += markup; }
  // <text x y attributes>content</text>, `content` already made safe.
  void text(double x, double y, std::string_view attributes, std::string_view content);
  void line(double x1, double y1, double x2, double y2, std::string_view attributes);
  void rect(double x, double y, double w, double h, std::string_view attributes);

  // The document, closed.
  std::string finish();

 private:
  std::string text_;
};

}  // namespace fluxcombiner::report
