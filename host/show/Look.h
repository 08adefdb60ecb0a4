// Putting a zone's look (LookSpec) on a real mode: opening the plug-in a
// show names, and applying the preset and then the settings in order.
//
// A playlist entry that names no plug-in of its own runs the zone's
// plug-in and starts from the zone's look: the zone's preset and settings,
// then the entry's. An entry with a plug-in of its own starts from that
// plug-in's defaults, then its own preset and settings.
//
// Ownership: OpenPlugin gives the caller the library; every session of it
// must end before it is destroyed.
// Threads: [main-thread], as the session is.
// Errors: OpenPlugin throws PluginError. ApplyLook throws nothing of its
// own: it goes on past a refused preset or setting and returns the faults,
// so a check lists them all; the mode's state after a fault is whatever the
// steps that were taken left.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "host/session/ModeSession.h"
#include "host/session/Plugin.h"
#include "host/show/ShowSpec.h"

namespace host::show {

// A plug-in as a show names it: a file is loaded; an installed plug-in's
// name (ShowFile.h's IsPluginName) is looked up.
std::unique_ptr<Plugin> OpenPlugin(const std::string& plugin);

struct LookFault {
  enum class Part { kPreset, kSetting };
  Part part = Part::kPreset;
  std::size_t setting = 0;  // the index in LookSpec::settings (kSetting)
  std::string message;
};

std::vector<LookFault> ApplyLook(ModeSession& session, const LookSpec& look);

// The plug-in an entry runs.
const std::string& EntryPlugin(const ZoneSpec& zone, const PlaylistEntry& entry);
// Whether the entry starts from the zone's look (it runs the zone's plug-in).
inline bool StartsFromZone(const PlaylistEntry& entry) { return entry.look.plugin.empty(); }

}  // namespace host::show
