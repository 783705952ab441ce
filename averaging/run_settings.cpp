#include "averaging/run_settings.hpp"

namespace fluxcombiner {
namespace {

// One name: into its field, or through the long field where the text is wanted too. The
// reads are the same either way: a field cut to 60 characters is the long one cut.
void read_name(ChannelTable& channels, FileName& name, ControlText::Name* text) {
  if (text == nullptr) {
    channels.read_free(control_channel, {name});
    return;
  }
  text->text = {};  // what a null value leaves, as in a fresh RunSettings
  channels.read_free(control_channel, {text->text});
  name.assign(text->text.view());
  text->line = channels.last_read_line(control_channel);
  text->rest_of_line = channels.last_read_text(control_channel, ControlText::long_name_length);
}

void read_weight(ChannelTable& channels, float& weight, ControlText::Weight* text) {
  channels.read_free(control_channel, {weight});
  if (text == nullptr) return;
  text->line = channels.last_read_line(control_channel);
  text->rest_of_line = channels.last_read_text(control_channel, ControlText::long_name_length);
}

// As much of the first name's line as its shape needs: five values of reasonable length.
constexpr std::size_t first_line_room = 512;

}  // namespace

RunSettings read_settings(ChannelTable& channels, const SettingsSource& source) {
  RunSettings settings;
  ControlText* const text = source.text;
  channels.open_channel(control_channel, source.path, Access::read, source.missing, source.kinds);
  // One value per read: each value begins its own line and a note may follow it.
  read_name(channels, settings.first_name, text != nullptr ? &text->first : nullptr);
  // The first name's line, for the shape of a file whose later reads fail; a text kept
  // already serves.
  char first_line[first_line_room];
  std::size_t first_line_length = 0;
  if (source.shape != nullptr && text == nullptr) {
    first_line_length = channels.last_read_text(control_channel, std::span(first_line));
  }
  try {
    read_weight(channels, settings.first_weight, text != nullptr ? &text->first_weight : nullptr);
    read_name(channels, settings.second_name, text != nullptr ? &text->second : nullptr);
    read_weight(channels, settings.second_weight, text != nullptr ? &text->second_weight : nullptr);
    read_name(channels, settings.output_name, text != nullptr ? &text->output : nullptr);
  } catch (const IoFailure&) {
    if (source.shape != nullptr) {
      *source.shape =
          control_shape(settings.first_name.view(),
                        text != nullptr ? std::string_view(text->first.rest_of_line)
                                        : std::string_view(first_line, first_line_length));
    }
    throw;
  }
  channels.close_channel(control_channel);
  return settings;
}

}  // namespace fluxcombiner
