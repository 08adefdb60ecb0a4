// What was set live on a show's zones, kept in a state file next to the
// show so that a restart comes back with it: each zone's state in the one
// written form of zone states (ZoneChangeJson.h), as MQTT retains it:
//
//   {"zones": {"NAME": {"on": true, "brightness": 0.5, "settings": {...},
//                       "preset": NAME_OR_DOCUMENT, "entry": 1,
//                       "entry_at": MS, "paused": true, "paused_at": MS,
//                       "shift_ms": MS, "at": MS}, ...}}
//
// StateJson reads the zones (on the frame loop); RestoreChanges turns a
// file's content back into each zone's state, taken whole before the
// show's first frame (a zone the show no longer has is refused when
// applied, and logged). The studio's FileWriter writes it, off the frame
// loop, only the newest state waiting.
//
// Threads: StateJson [main-thread] (the frame loop's); RestoreChanges and
// RestoreState [thread-safe] (RestoreState posts to the inbox).
// Errors: RestoreChanges throws std::invalid_argument "state file: ..."
// for a document that is not a state (with the JSON path of the fault).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/show/Show.h"

namespace host::studio {

std::string StateJson(const show::Show& show);
// Each zone's state as a whole change; named presets from `presetsFolder`.
std::vector<show::PostedChange> RestoreChanges(const std::string& document, const std::string& presetsFolder);
// Restore on start: the state file's zones posted to `inbox`, each one the
// show refuses logged as it is refused, a file that is not a state logged
// with nothing posted (the show starts as its file says). No file: nothing.
void RestoreState(const std::string& path, const std::string& presetsFolder, show::ShowInbox& inbox,
                  const std::function<void(const std::string&)>& log);

// SHOW.json -> SHOW.state.json, beside it.
std::string StatePathFor(const std::string& showPath);

}  // namespace host::studio
