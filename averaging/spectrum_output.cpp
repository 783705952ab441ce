#include "averaging/spectrum_output.hpp"

#include <cstdint>
#include <string>

#include "record_io/record_io.hpp"

namespace fluxcombiner {
namespace {

// The text between apostrophes, an apostrophe in it doubled.
template <std::size_t N>
std::string quoted(const FixedText<N>& text) {
  std::string out = "'";
  for (const char c : text.trimmed()) {
    out += c;
    if (c == '\'') out += c;
  }
  out += '\'';
  return out;
}

}  // namespace

void write_spectrum(ChannelTable& channels, int channel, std::string_view name,
                    const SpectrumHeader& header, std::span<const float> x,
                    std::span<const float> y, std::string_view annotation) {
  const auto count = static_cast<std::int32_t>(x.size());
  channels.open_channel(channel, name, Access::write);
  // The annotation as one more item, where there is one: no blank ends a line without it.
  const auto header_record = [&](auto... more) {
    channels.write_free(
        channel,
        {count, quoted(header.head_text1), quoted(header.head_text2), quoted(header.head_tag1),
         header.head_value1, quoted(header.head_tag2), header.head_value2, quoted(header.head_tag3),
         header.head_value3, quoted(header.head_note), WriteItem(more)...});
  };
  if (annotation.empty()) {
    header_record();
  } else {
    header_record(annotation);
  }
  channels.write_free_pairs(channel, x, y);
  channels.close_channel(channel);
}

}  // namespace fluxcombiner
