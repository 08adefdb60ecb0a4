// Presets: the settings of a running mode as a JSON document that recreates
// the same state when applied again, by the studio (GET/POST /api/preset) and
// by every subcommand's --preset FILE.
//
//   {"mode": "Plasma", "settings": {"Color Mode": "Colors", "Count": "5", ...}}
//
// Values are the settings' own text (what --set takes). They are saved in
// the order the mode lists them, which puts a setting that decides what else
// is offered (a colour mode) before the settings it brings. Applying does not
// rely on that order alone: a setting the mode does not offer yet is put off
// until one applied after it has changed the list, so "mode first, then its
// dependents" holds for any order in the file.
//
// A preset is applied whole or not at all: if any setting is unknown to the
// mode, or any value is refused, the settings as they were before are put
// back and a PresetError says why. Labels and commands are not part of a
// preset.
//
// Threads: [main-thread], through the session.
// Errors: PresetError (a SettingError) naming the fault; ReadPresetFile also
// for a file that cannot be read or is larger than kMaxPresetBytes.
#pragma once

#include <cstddef>
#include <string>

#include "host/session/ModeSession.h"
#include "host/session/Settings.h"

namespace host {

inline constexpr std::size_t kMaxPresetBytes = std::size_t{1} << 20;

class PresetError : public SettingError {
 public:
  using SettingError::SettingError;
};

// The current settings as a preset document (JSON text, indented).
std::string SavePreset(ModeSession& session);
// Applies a preset document; on failure nothing is changed.
void ApplyPreset(ModeSession& session, const std::string& document);
// The contents of a preset file, for ApplyPreset.
std::string ReadPresetFile(const std::string& path);

}  // namespace host
