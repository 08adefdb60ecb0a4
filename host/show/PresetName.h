// What a named preset may be called, wherever a name arrives (the studio,
// MQTT): a name that can only be a file in the show's presets folder, never
// a path, no dot file, nothing a shell or a topic reads differently:
// letters, digits, space, - _ and ., at most 100 bytes, not starting with a
// dot.
//
// Threads: [thread-safe] (a pure function). Errors: none.
#pragma once

#include <cstddef>
#include <string>

#include "host/util/Text.h"

namespace host::show {

inline constexpr std::size_t kMaxPresetName = 100;

// Empty when `name` is a preset's name, else why it is not.
inline std::string PresetNameFault(const std::string& name) {
  bool plain = !name.empty() && name.size() <= kMaxPresetName && name[0] != '.';
  for (const char c : name) {
    plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                      c == '-' || c == '_' || c == '.');
  }
  if (plain) return "";
  return text::QuoteEscaped(name) + " is not a preset's name (letters, digits, space, - _ . and not starting with a dot)";
}

}  // namespace host::show
