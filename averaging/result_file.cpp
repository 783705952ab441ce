#include "averaging/result_file.hpp"

#include <cstring>
#include <span>

#include "record_io/layout.hpp"
#include "record_io/record_io.hpp"

namespace fluxcombiner {

std::size_t format_result_header(const SpectrumHeader& header, std::int32_t first_count,
                                 char (&out)[result_header_width]) {
  const LayoutItem items[] = {
      std::int64_t{first_count} - 2,  // formed in 64 bits: any 32-bit count fits
      header.head_text1.view(),      header.head_text2.view(),
      header.head_tag1.view(),       header.head_value1,
      header.head_tag2.view(),       header.head_value2,
      header.head_tag3.view(),       header.head_value3,
      header.head_note.view(),       result_sigma,
  };
  // The items follow result_items::kinds, against which the layout is checked where it
  // is declared; items out of that order would make a short header, which the tests of
  // the result file show.
  return format_layout(result_layout, items, out, sizeof out).length;
}

std::size_t format_result(const WorkingStore& store, const SpectrumHeader& header,
                          std::int32_t first_count, char* out, std::size_t& header_end) noexcept {
  char line[result_header_width];
  header_end = format_result_header(header, first_count, line);
  std::memcpy(out, line, header_end);
  std::size_t length = header_end;
  out[length++] = '\n';
  // Positions 2 to first_count - 1, the interior points of the first spectrum: one
  // record of two reals each.
  const std::size_t n = stored_points(first_count);
  if (n > 2) {
    length += format_pairs(std::span(store.merged_x).subspan(1, n - 2),
                           std::span(store.merged_y).subspan(1, n - 2), out + length);
  }
  return length;
}

void write_result(ChannelTable& channels, const FileName& output_name, std::string_view bytes,
                  std::size_t header_end, FileKinds kinds) {
  channels.open_channel(result_channel, output_name.view(), Access::write, Missing::create, kinds);
  channels.write_line(result_channel, bytes.substr(0, header_end));
  channels.write_free_records(result_channel, bytes.substr(header_end + 1));
  channels.close_channel(result_channel);
}

}  // namespace fluxcombiner
