// The one written form of live changes and zone states, shared by every
// way a change reaches a show (MQTT's `ZONE/set`, `ZONE/apply` and
// `ZONE/state`, the studio):
//
//   {"settings": {NAME: VALUE}, "preset": NAME_OR_OBJECT, "entry": N,
//    "on": true|false, "brightness": 0..1, "paused": true|false,
//    "shift_ms": MS, "at": SHOW_MS}
//
// Every field is optional. A setting's value is its text, or a number or
// true/false standing for it. A preset is a preset document (an object, as
// host/session/Preset.h writes them) or the name of one in the show's
// presets folder (FOLDER/NAME.json). A state is written in the same form,
// with "at" the show time it took effect, after a jump to an entry
// "entry_at" the show time the entry started, and while paused "paused_at"
// the show time it holds.
//
// Reading checks the form only (types, sizes, unknown keys); whether a
// setting exists, a value is in range or the zone has that entry is the
// zone's to say when it applies the change (ZoneRunner::Apply).
//
// Ownership: values. Threads: [thread-safe] (pure functions; a named preset
// is read from its file).
// Errors: ChangeError, whose message starts with the JSON path of the fault
// ("settings.Scale: ...").
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host/show/ZoneChange.h"

namespace host::show {

class ChangeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::size_t kMaxChangeBytes = 64 * 1024;
inline constexpr std::size_t kMaxChangeSettings = 256;
// Nesting beyond a preset document's is refused before it costs stack.
inline constexpr int kMaxChangeDepth = 8;

// A name read from a message as the path of a fault names it: as it is, or
// in quotes with its control bytes escaped, so that a message stays one line.
std::string FaultKey(const std::string& key);

// A change (`ZONE/set`, `ZONE/apply`); `presetsFolder` empty: a preset can
// only be given as a document.
ZoneChange ReadZoneChange(std::string_view text, const std::string& presetsFolder);
// A state (`ZONE/state`), as a whole change to take.
ZoneChange ReadZoneState(std::string_view text, const std::string& presetsFolder);
// A change in the same form, a named preset by its name.
std::string WriteZoneChange(const ZoneChange& change);
std::string WriteZoneState(const ZoneLive& live);

}  // namespace host::show
