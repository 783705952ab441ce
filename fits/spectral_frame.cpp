#include "fits/spectral_frame.hpp"

#include "fits/fits_failure.hpp"

namespace fluxcombiner::fits {
namespace {

std::string upper_trimmed(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == ' ') continue;
    out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

std::string card_text(const Keyword& card) {
  // Built by appending: GCC 12's optimiser misreads the nested concatenation (-Wrestrict).
  std::string text = card.name;
  text += " = ";
  if (card.is_string()) {
    text += '\'';
    text += card.text();
    text += '\'';
  } else {
    text += card.value;
  }
  return text;
}

bool begins(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

std::string place_text(const SpectralFrame& frame) {
  return frame.file + ", HDU " + std::to_string(frame.hdu);
}

// An 80-column card holding a string value (at most 68 characters, no apostrophe).
std::string string_card(std::string_view name, std::string_view text, std::string_view comment) {
  std::string card(name);
  card.resize(8, ' ');
  card += "= '";
  card += text;
  if (text.size() < 8) card.append(8 - text.size(), ' ');
  card += "'";
  if (card.size() < 30) card.resize(30, ' ');
  if (card.size() + 3 + comment.size() <= 80) {
    card += " / ";
    card += comment;
  }
  card.resize(80, ' ');
  return card;
}

}  // namespace

std::vector<std::string> frame_cards(const SpectralFrame& frame, int wave_column) {
  std::vector<std::string> cards;
  const std::string key = "TCTYP" + std::to_string(wave_column);
  if (frame.medium == WaveMedium::vacuum) {
    cards.push_back(string_card(key, "WAVE", "vacuum wavelengths"));
  } else if (frame.medium == WaveMedium::air) {
    cards.push_back(string_card(key, "AWAV", "air wavelengths"));
  }
  if (!frame.specsys.empty() && frame.specsys.size() <= 68 &&
      frame.specsys.find('\'') == std::string::npos) {
    cards.push_back(string_card("SPECSYS", frame.specsys, "standard of rest of the wavelengths"));
  }
  return cards;
}

SpectralFrame read_frame(const KeywordChain& keywords, const std::string& type_key,
                         std::string file, int hdu) {
  SpectralFrame frame;
  frame.file = std::move(file);
  frame.hdu = hdu;
  if (const Keyword* type = type_key.empty() ? nullptr : keywords.find(type_key)) {
    const std::string text = upper_trimmed(type->text());
    if (begins(text, "WAVE")) frame.medium = WaveMedium::vacuum;
    if (begins(text, "AWAV")) frame.medium = WaveMedium::air;
    if (frame.medium != WaveMedium::unknown) frame.medium_source = card_text(*type);
  }
  if (frame.medium == WaveMedium::unknown) {
    if (const Keyword* air_or_vac = keywords.find("AIRORVAC")) {
      const std::string text = upper_trimmed(air_or_vac->text());
      if (text == "AIR") frame.medium = WaveMedium::air;
      if (text == "VAC" || text == "VACUUM") frame.medium = WaveMedium::vacuum;
      if (frame.medium != WaveMedium::unknown) frame.medium_source = card_text(*air_or_vac);
    }
  }
  if (frame.medium == WaveMedium::unknown) {
    if (const Keyword* vacuum = keywords.find("VACUUM")) {
      if (vacuum->value == "T") frame.medium = WaveMedium::vacuum;
      if (vacuum->value == "F") frame.medium = WaveMedium::air;
      if (frame.medium != WaveMedium::unknown) frame.medium_source = card_text(*vacuum);
    }
  }
  if (const Keyword* specsys = keywords.find("SPECSYS")) {
    frame.specsys = upper_trimmed(specsys->text());
  }
  return frame;
}

std::string medium_text(const SpectralFrame& frame) {
  switch (frame.medium) {
    case WaveMedium::vacuum:
      return "vacuum (" + frame.medium_source + ")";
    case WaveMedium::air:
      return "air (" + frame.medium_source + ")";
    case WaveMedium::unknown:
      break;
  }
  return "an unknown medium";
}

SpectralFrame common_frame(const std::vector<SpectralFrame>& frames) {
  if (frames.empty()) return {};
  SpectralFrame common = frames.front();
  const SpectralFrame* medium_from =
      frames.front().medium != WaveMedium::unknown ? &frames[0] : nullptr;
  const SpectralFrame* specsys_from = frames.front().specsys.empty() ? nullptr : &frames[0];
  for (const SpectralFrame& frame : frames) {
    if (frame.medium != WaveMedium::unknown) {
      if (medium_from == nullptr) {
        medium_from = &frame;
        common.medium = frame.medium;
        common.medium_source = frame.medium_source;
      } else if (frame.medium != medium_from->medium) {
        fail(FitsPlace{frame.file, frame.hdu},
             "its wavelengths are in " + medium_text(frame) + ", those of " +
                 place_text(*medium_from) + " in " + medium_text(*medium_from) +
                 ": air and vacuum wavelengths are not combined (--air-to-vacuum converts "
                 "air wavelengths to vacuum)");
      }
    }
    if (!frame.specsys.empty()) {
      if (specsys_from == nullptr) {
        specsys_from = &frame;
        common.specsys = frame.specsys;
      } else if (frame.specsys != specsys_from->specsys) {
        fail(FitsPlace{frame.file, frame.hdu},
             "its wavelengths are in the standard of rest SPECSYS = '" + frame.specsys +
                 "', those of " + place_text(*specsys_from) + " in SPECSYS = '" +
                 specsys_from->specsys +
                 "': spectra in different standards of rest are not combined");
      }
    }
  }
  return common;
}

}  // namespace fluxcombiner::fits
