#include "report/warnings_header.hpp"

#include <bit>
#include <cstdint>
#include <limits>
#include <memory>

#include <sys/stat.h>

#include "record_io/record_io.hpp"
#include "report/display.hpp"
#include "report/plot_units.hpp"

namespace fluxcombiner::report {
namespace {

constexpr std::size_t header_values = 10;

// A header whose every value is `filling` (texts of that character, reals of NaN bit
// patterns that no read of a real makes, the count the integer).
struct Filling {
  std::int32_t count;
  char text;
  std::uint32_t real_bits;
};
constexpr Filling fillings[2] = {{std::numeric_limits<std::int32_t>::min(), '\x01', 0x7FC0DEADu},
                                 {std::numeric_limits<std::int32_t>::max(), '\x02', 0x7FC0BEEFu}};

template <std::size_t N>
void fill(FixedText<N>& text, char c) {
  text.assign(std::string(N, c));
}

SpectrumHeader filled(const Filling& f) {
  SpectrumHeader h;
  h.point_count = f.count;
  const float real = std::bit_cast<float>(f.real_bits);
  fill(h.head_text1, f.text);
  fill(h.head_text2, f.text);
  fill(h.head_tag1, f.text);
  h.head_value1 = real;
  fill(h.head_tag2, f.text);
  h.head_value2 = real;
  fill(h.head_tag3, f.text);
  h.head_value3 = real;
  fill(h.head_note, f.text);
  return h;
}

bool same_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// For each of the ten values, whether the read left it as it was.
void mark_kept(const SpectrumHeader& h, const SpectrumHeader& before, bool (&kept)[10]) {
  const bool same[header_values] = {h.point_count == before.point_count,
                                    h.head_text1 == before.head_text1,
                                    h.head_text2 == before.head_text2,
                                    h.head_tag1 == before.head_tag1,
                                    same_bits(h.head_value1, before.head_value1),
                                    h.head_tag2 == before.head_tag2,
                                    same_bits(h.head_value2, before.head_value2),
                                    h.head_tag3 == before.head_tag3,
                                    same_bits(h.head_value3, before.head_value3),
                                    h.head_note == before.head_note};
  for (std::size_t k = 0; k < header_values; ++k) kept[k] = kept[k] && same[k];
}

const char* const value_names[header_values] = {"the count", "text 1",  "text 2",  "tag 1",
                                                "value 1",   "tag 2",   "value 2", "tag 3",
                                                "value 3",   "the note"};

bool is_text(std::size_t position) {
  return position == 2 || position == 3 || position == 4 || position == 6 || position == 8 ||
         position == 10;
}

std::string ordinal(std::size_t n) {
  const char* suffix = n == 1 ? "st" : n == 2 ? "nd" : n == 3 ? "rd" : "th";
  return std::to_string(n) + suffix;
}

// The value at `position` (1 to 10) as the run holds it.
std::string value_text(const SpectrumHeader& h, std::size_t position) {
  switch (position) {
    case 1:
      return std::to_string(h.point_count);
    case 2:
      return quoted(h.head_text1.trimmed());
    case 3:
      return quoted(h.head_text2.trimmed());
    case 4:
      return quoted(h.head_tag1.trimmed());
    case 5:
      return real_text(h.head_value1);
    case 6:
      return quoted(h.head_tag2.trimmed());
    case 7:
      return real_text(h.head_value2);
    case 8:
      return quoted(h.head_tag3.trimmed());
    case 9:
      return real_text(h.head_value3);
    default:
      return quoted(h.head_note.trimmed());
  }
}

}  // namespace

std::size_t header_values_given(const std::function<void(SpectrumHeader&)>& read_header) {
  bool kept[header_values];
  for (bool& k : kept) k = true;
  for (const Filling& f : fillings) {
    const SpectrumHeader before = filled(f);
    SpectrumHeader h = before;
    read_header(h);
    mark_kept(h, before, kept);
  }
  std::size_t given = header_values;
  while (given > 0 && kept[given - 1]) --given;
  return given;
}

bool slash_ends_a_value(std::string_view line) {
  char quote = 0;
  for (std::size_t k = 0; k < line.size(); ++k) {
    const char c = line[k];
    if (quote != 0) {
      if (c == quote) {
        if (k + 1 < line.size() && line[k + 1] == quote) {
          ++k;  // a doubled delimiter stands for one
        } else {
          quote = 0;
        }
      }
      continue;
    }
    const bool starts_value = k == 0 || line[k - 1] == ' ' || line[k - 1] == '\t' ||
                              line[k - 1] == ',' || line[k - 1] == '\r';
    if ((c == '\'' || c == '"') && starts_value) {
      quote = c;
    } else if (c == '/') {
      return true;
    }
  }
  return false;
}

std::optional<Warning> header_end_warning(const SpectrumFacts& input, const char* role,
                                          std::size_t given, std::string_view first_line) {
  if (given >= header_values) return std::nullopt;
  const bool at_slash = slash_ends_a_value(first_line);
  std::string text =
      std::string("the header of the ") + role + " input " + quoted(input.name) + " ends ";
  if (given == 0) {
    text += at_slash ? "at a slash before its first value" : "before its first value";
  } else {
    text += at_slash ? "at a slash after its " : "after its ";
    text += ordinal(given) + " value, " + value_names[given - 1] + " " +
            value_text(input.header, given);
  }
  const bool note_alone = given + 1 == header_values;
  const bool first = std::string_view(role) == "first";
  text += ": ";
  text += note_alone ? std::string("the note is")
                     : std::string(value_names[given]) + " to the note are";
  text += " not read and ";
  if (first) {
    text += note_alone ? "stays blank" : "stay blank or zero";
  } else {
    text += note_alone ? "keeps the first input's" : "keep the first input's values";
    text += ", which the result header carries";
  }
  if (at_slash && given > 0 && is_text(given)) {
    text += "; a text holding a slash goes between apostrophes";
  }
  return Warning{"header-ends-at-slash", text};
}

void add_header_warnings(DirectoryReport& report) {
  const struct {
    const std::optional<SpectrumFacts>& facts;
    const char* role;
    int channel;
  } inputs[] = {{report.first, "first", first_spectrum_channel},
                {report.second, "second", second_spectrum_channel}};
  for (const auto& input : inputs) {
    if (!input.facts) continue;
    const std::string& name = input.facts->name;
    if (name.empty() || name.find('\0') != std::string::npos) continue;
    const std::string path = name.front() == '/' ? name : report.directory + "/" + name;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    std::size_t given = header_values;
    try {
      const auto channels = std::make_unique<ChannelTable>();
      given = header_values_given([&](SpectrumHeader& h) {
        channels->open_channel(input.channel, path, Access::read, Missing::fail,
                               FileKinds::regular_only);
        channels->read_free(input.channel,
                            {h.point_count, h.head_text1, h.head_text2, h.head_tag1, h.head_value1,
                             h.head_tag2, h.head_value2, h.head_tag3, h.head_value3, h.head_note});
        channels->close_channel(input.channel);
      });
    } catch (const IoFailure&) {
      continue;  // changed since it was examined: nothing to add
    }
    if (auto w = header_end_warning(*input.facts, input.role, given,
                                    first_line_of(report.directory, name))) {
      report.warnings.push_back(std::move(*w));
    }
  }
}

}  // namespace fluxcombiner::report
