// What a person or a controller changes on a zone while the show runs (the
// studio, MQTT), and the zone's live state those changes add up to. A
// change names the show time it applies at, so every host of a show
// applies it on the same frame; the state is what a restart comes back
// with (the state file, MQTT's retained state).
//
//   settings    set on the zone's own looks, on top of what the look sets
//   preset      show this preset alone (a document), the playlist held
//   entry       play the playlist from this entry (0-based), from `at` on
//   on          switched on or off (the schedule still applies)
//   brightness  0..1, multiplies the schedule's level
//   paused      the zone's time held (its lights hold their frame), or
//               going on from where it was held
//   shiftMs     the zone's time moved: shown at show time + shift (while
//               paused, the held instant + shift); within a week
//
// Ownership: plain values. Threads: [thread-safe] (values). Errors: none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/show/ShowPlan.h"

namespace host::show {

struct ZoneChange {
  SettingList settings;
  std::optional<std::string> preset;  // a preset document
  std::string presetName;             // what it was called, for messages and state
  std::optional<int> entry;
  std::optional<bool> on;
  std::optional<double> brightness;
  std::optional<bool> paused;
  std::optional<int64_t> shiftMs;
  std::optional<int64_t> at;  // show ms; none: the next frame
  // A zone's whole state (a retained state taken on start or on reconnect)
  // rather than a change: what it does not name goes back to the zone's
  // own (its look's settings, its playlist, on, full brightness), an entry
  // counts from `entryAt`, and it is taken at once without a crossfade, so
  // the host joins the others in step.
  bool whole = false;
  int64_t entryAt = 0;
  int64_t pausedAt = 0;  // whole and paused: the show time it holds
  bool empty() const {
    return !whole && settings.empty() && !preset && !entry && !on && !brightness && !paused && !shiftMs;
  }
};

struct ZoneLive {
  // In the order they were first set, each once; none the mode stopped
  // offering since (ZoneRunner::Apply), so it replays on a fresh instance.
  SettingList settings;
  std::optional<std::string> preset;
  std::string presetName;
  std::optional<int> entry;     // the entry jumped to, at `entryAt`
  int64_t entryAt = 0;
  bool on = true;
  double brightness = 1;
  bool paused = false;
  int64_t pausedAt = 0;  // show ms it was paused at
  int64_t shiftMs = 0;
  int64_t since = 0;  // show ms of the last change
};

}  // namespace host::show
