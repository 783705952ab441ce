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

}  // namespace

RunSettings read_settings(ChannelTable& channels, const SettingsSource& source) {
  RunSettings settings;
  ControlText* const text = source.text;
  channels.open_channel(control_channel, source.path, Access::read, source.missing, source.kinds);
  // One value per read: each value begins its own line and a note may follow it.
  read_name(channels, settings.first_name, text != nullptr ? &text->first : nullptr);
  channels.read_free(control_channel, {settings.first_weight});
  read_name(channels, settings.second_name, text != nullptr ? &text->second : nullptr);
  channels.read_free(control_channel, {settings.second_weight});
  read_name(channels, settings.output_name, text != nullptr ? &text->output : nullptr);
  channels.close_channel(control_channel);
  return settings;
}

}  // namespace fluxcombiner
