/*
 * Loads the plug-in a show names and puts a look on a mode's session. ApplyLook runs each step
 * through Try, which turns whatever was thrown into a message, and files that message with the
 * step it belongs to.
 */
#include "host/show/Look.h"

#include <exception>

#include "host/session/Preset.h"
#include "host/session/Settings.h"
#include "host/show/ShowFile.h"

namespace host::show {
namespace {

// What a mode threw, as one line; a plug-in may throw anything.
template <typename Step>
bool Try(Step step, std::string& message) {
  try {
    step();
    return true;
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "the mode threw an exception that is not a std::exception";
  }
  return false;
}

}  // namespace

std::unique_ptr<Plugin> OpenPlugin(const std::string& plugin) {
  // A bare name is refused before anything is loaded; only a file goes on to the Plugin
  // constructor.
  if (IsPluginName(plugin)) {
    throw PluginError("plug-in \"" + plugin +
                      "\": this build cannot look up installed plug-ins by name; name the file instead "
                      "(a path with a '/' or ending in \".so\")");
  }
  return std::make_unique<Plugin>(plugin);
}

std::vector<LookFault> ApplyLook(ModeSession& session, const LookSpec& look) {
  std::vector<LookFault> faults;
  std::string message;
  // The preset goes first so that the look's own settings override it. Reading the file is inside
  // the step too, so an unreadable file becomes a fault.
  if (!look.preset.empty() &&
      !Try([&] { ApplyPreset(session, ReadPresetFile(look.preset)); }, message)) {
    faults.push_back({LookFault::Part::kPreset, 0, message});
  }
  for (std::size_t i = 0; i < look.settings.size(); ++i) {
    const auto& setting = look.settings[i];
    if (!Try([&] { ApplySetting(session, setting.first, setting.second); }, message)) {
      faults.push_back({LookFault::Part::kSetting, i, message});
    }
  }
  return faults;
}

const std::string& EntryPlugin(const ZoneSpec& zone, const PlaylistEntry& entry) {
  // The reference points into the zone or the entry, which must outlive its use.
  return StartsFromZone(entry) ? zone.look.plugin : entry.look.plugin;
}

}  // namespace host::show
