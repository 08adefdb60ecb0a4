/*
 * Converts live changes and zone states between JSON text and ZoneChange or ZoneLive. Both readers
 * go through Read, which parses under size and depth limits, then takes the keys one by one; its
 * `whole` flag decides which time keys count and whether an empty message is allowed. The writers
 * use the same keys, so what they write for a change or state is laid out for the matching reader.
 * Faults in a message's form leave as ChangeError, with the parser's own exceptions translated.
 */
#include "host/show/ZoneChangeJson.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <utility>

#include "host/session/Preset.h"
#include "host/show/PresetName.h"
#include "host/util/Text.h"

namespace host::show {
namespace {

// Settings keep the order they were given in: a setting that decides what
// else is offered (a colour mode) comes before the ones it brings.
using Json = nlohmann::ordered_json;
using text::Quote;

Json Parse(std::string_view text) {
  // Checked before parsing, so an oversized message costs no document.
  if (text.size() > kMaxChangeBytes) {
    throw ChangeError("the message is " + std::to_string(text.size()) + " bytes, more than the limit of " +
                      std::to_string(kMaxChangeBytes));
  }
  // The parser calls this as it reads, so the depth limit stops a message part way rather than
  // after the whole tree is built. ChangeError is not a Json::exception, so it passes the catch
  // below with its own text.
  const auto deep = [](int depth, Json::parse_event_t, Json&) {
    if (depth > kMaxChangeDepth) {
      throw ChangeError("the message nests deeper than " + std::to_string(kMaxChangeDepth) + " levels");
    }
    return true;
  };
  Json doc;
  try {
    doc = Json::parse(text.begin(), text.end(), deep);
  } catch (const Json::exception& e) {
    // nlohmann's text names the byte where reading stopped, or the number
    // too large for a double (out_of_range, not a parse_error).
    std::string what = e.what();
    // The library's text opens with a bracketed tag holding its exception name and number; cutting
    // after "] " leaves the part that tells a sender what is wrong. Without a tag the text is kept
    // whole.
    const std::size_t cut = what.find("] ");
    throw ChangeError("not JSON: " + (cut == std::string::npos ? what : what.substr(cut + 2)));
  }
  if (!doc.is_object()) throw ChangeError("the message must be a JSON object");
  return doc;
}

void ReadPreset(const Json& value, const std::string& folder, ZoneChange& change) {
  if (value.is_object()) {
    // No name is set here, which later makes PresetJson write the document itself.
    change.preset = value.dump();
    return;
  }
  if (!value.is_string()) throw ChangeError("preset: must be a preset's name or a preset document (an object)");
  const std::string name = value.get<std::string>();
  // The name becomes part of a file path below, so it has to pass this check first.
  const std::string fault = PresetNameFault(name);
  if (!fault.empty()) throw ChangeError("preset: " + fault);
  if (folder.empty()) throw ChangeError("preset: this show has no presets folder; give the preset as an object");
  try {
    change.preset = ReadPresetFile(folder + "/" + name + ".json");
  } catch (const PresetError&) {
    throw ChangeError("preset: no preset is called " + Quote(name));
  }
  // Set only once the file has been read, so a name in the change comes with its document. The
  // writers then send the name in place of the document.
  change.presetName = name;
}

SettingList ReadSettings(const Json& value) {
  if (!value.is_object()) throw ChangeError("settings: must be an object of setting names and values");
  if (value.size() > kMaxChangeSettings) {
    throw ChangeError("settings: " + std::to_string(value.size()) + " settings, more than the limit of " +
                      std::to_string(kMaxChangeSettings));
  }
  SettingList settings;
  for (const auto& [name, v] : value.items()) {
    // Values are held as text whatever their JSON type: "0.5" and 0.5 both become 0.5, and true
    // becomes the word true. Null, arrays and objects have no such text and are refused.
    if (v.is_string()) {
      settings.emplace_back(name, v.get<std::string>());
    } else if (v.is_boolean()) {
      settings.emplace_back(name, v.get<bool>() ? "true" : "false");
    } else if (v.is_number()) {
      settings.emplace_back(name, v.dump());
    } else {
      throw ChangeError("settings." + FaultKey(name) + ": must be a string, a number or true or false");
    }
  }
  return settings;
}

int64_t ShowMs(const Json& value, const char* key) {
  // An unsigned value above the int64_t maximum also counts as an integer to the library, and
  // would wrap to a negative time in the conversion; 9223372036854775808 is refused here. So is
  // 1.0, which is stored as floating point.
  if (value.is_number_integer() && !(value.is_number_unsigned() &&
                                     value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))) {
    return value.get<int64_t>();
  }
  throw ChangeError(std::string(key) + ": must be a whole number of show milliseconds");
}

ZoneChange Read(std::string_view text, const std::string& folder, bool whole) {
  const Json doc = Parse(text);
  ZoneChange change;
  change.whole = whole;
  for (const auto& [key, value] : doc.items()) {
    if (key == "settings") {
      change.settings = ReadSettings(value);
    } else if (key == "preset") {
      ReadPreset(value, folder, change);
    } else if (key == "entry") {
      if (!value.is_number_integer() || value.get<int64_t>() < std::numeric_limits<int>::min() ||
          value.get<int64_t>() > std::numeric_limits<int>::max()) {
        throw ChangeError("entry: must be a whole number, the playlist entry from 0");
      }
      change.entry = value.get<int>();
    } else if (key == "on") {
      if (!value.is_boolean()) throw ChangeError("on: must be true or false");
      change.on = value.get<bool>();
    } else if (key == "brightness") {
      if (!value.is_number()) throw ChangeError("brightness: must be a number from 0 to 1");
      change.brightness = value.get<double>();
    } else if (key == "paused") {
      if (!value.is_boolean()) throw ChangeError("paused: must be true or false");
      change.paused = value.get<bool>();
    } else if (key == "shift_ms") {
      change.shiftMs = ShowMs(value, "shift_ms");
    } else if (key == "paused_at" && whole) {
      // The `whole` test is part of the match, so in a plain change this key falls through to the
      // unknown-key error, as entry_at does.
      change.pausedAt = ShowMs(value, "paused_at");
    } else if (key == "at") {
      // A state's time is when it took effect, not when to take it.
      if (!whole) change.at = ShowMs(value, "at");
    } else if (key == "entry_at" && whole) {
      change.entryAt = ShowMs(value, "entry_at");
    } else {
      throw ChangeError(FaultKey(key) +
                        ": unknown; a change has settings, preset, entry, on, brightness, paused, shift_ms and at");
    }
  }
  // A show time alone does not count as a change, so {"at": 5000} is refused like {} and
  // {"settings": {}}. For a state, {} is meaningful: everything goes back to the zone's own.
  if (!whole && change.empty()) throw ChangeError("the message changes nothing");
  return change;
}

Json SettingsJson(const SettingList& settings) {
  Json out = Json::object();
  // Values go out as JSON strings, even those that arrived as numbers; ReadSettings takes either,
  // so the text survives the round trip.
  for (const auto& [name, value] : settings) out[name] = value;
  return out;
}

// A preset by name where it has one, else the document itself.
Json PresetJson(const std::string& document, const std::string& name) {
  if (!name.empty()) return name;
  Json doc = Json::parse(document, nullptr, /*allow_exceptions=*/false);
  return doc.is_discarded() ? Json(document) : doc;
}

}  // namespace

std::string FaultKey(const std::string& key) {
  const bool plain = std::none_of(key.begin(), key.end(), [](char c) {
    // Where char is signed, the bytes of a non-ASCII UTF-8 letter are negative and would test as
    // below 0x20; the cast keeps such names plain.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f || c == '"' || c == '\\';
  });
  return plain ? key : text::QuoteEscaped(key, 64);
}

ZoneChange ReadZoneChange(std::string_view text, const std::string& presetsFolder) {
  return Read(text, presetsFolder, false);
}

ZoneChange ReadZoneState(std::string_view text, const std::string& presetsFolder) {
  return Read(text, presetsFolder, true);
}

// The tests ask whether a field is present, not whether it is true or non-zero, so a change with
// `on` false or a shift of 0 still writes it. `whole` and the fields that go with it are not
// written.
std::string WriteZoneChange(const ZoneChange& change) {
  Json out = Json::object();
  if (!change.settings.empty()) out["settings"] = SettingsJson(change.settings);
  if (change.preset) out["preset"] = PresetJson(*change.preset, change.presetName);
  if (change.entry) out["entry"] = *change.entry;
  if (change.on) out["on"] = *change.on;
  if (change.brightness) out["brightness"] = *change.brightness;
  if (change.paused) out["paused"] = *change.paused;
  if (change.shiftMs) out["shift_ms"] = *change.shiftMs;
  if (change.at) out["at"] = *change.at;
  return out.dump();
}

std::string WriteZoneState(const ZoneLive& live) {
  Json out = Json::object();
  // Written even at their defaults, while the fields below are left out when they hold nothing: a
  // state's reader takes a missing key as the zone's own value.
  out["on"] = live.on;
  out["brightness"] = live.brightness;
  if (!live.settings.empty()) out["settings"] = SettingsJson(live.settings);
  if (live.preset) out["preset"] = PresetJson(*live.preset, live.presetName);
  if (live.entry) {
    out["entry"] = *live.entry;
    out["entry_at"] = live.entryAt;
  }
  if (live.paused) {
    out["paused"] = true;
    out["paused_at"] = live.pausedAt;
  }
  if (live.shiftMs != 0) out["shift_ms"] = live.shiftMs;
  // ReadZoneState accepts this key but does not turn it into a time to apply at.
  out["at"] = live.since;
  return out.dump();
}

}  // namespace host::show
