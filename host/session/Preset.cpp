/*
 * Saves a mode's settings as JSON and applies such a document again. Parse checks the document's
 * shape and mode before any setting is touched, and Current copies the present values as a
 * fallback. ApplyEntries then sends each entry through ApplySetting, and a SettingError on the way
 * makes ApplyPreset apply the copied values by the same route.
 */
#include "host/session/Preset.h"
#include "host/util/Text.h"

#include <iterator>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/util/SmallFile.h"

namespace host {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// ApplySetting refuses both of these kinds, so saving one would give a preset that cannot be
// applied.
bool InPreset(const Parameter& p) { return p.kind != ParameterKind::Label && p.kind != ParameterKind::Command; }

Entries Current(ModeSession& session) {
  Entries entries;
  for (const Parameter* p : session.Parameters()) {
    if (p != nullptr && InPreset(*p)) entries.emplace_back(p->name, p->to_string());
  }
  return entries;
}

// Asked before ApplySetting, which throws for an unknown name, whereas here a missing name may
// only have to wait. Labels and commands count as offered, so they get ApplySetting's own refusal.
bool Offered(ModeSession& session, const std::string& name) {
  for (const Parameter* p : session.Parameters()) {
    if (p != nullptr && p->name == name) return true;
  }
  return false;
}

// Each entry once, in file order, except that one the mode does not offer
// yet waits until a later entry has changed the list.
void ApplyEntries(ModeSession& session, Entries remaining) {
  while (!remaining.empty()) {
    bool applied = false;
    // Say the entries are B, A and the mode offers B only once A is set. The first pass skips B
    // and applies A, the changed count breaks the loop, and the next pass applies B. After an
    // erase i stays put, because the next entry has moved into its place.
    for (std::size_t i = 0; i < remaining.size();) {
      if (!Offered(session, remaining[i].first)) {
        ++i;
        continue;
      }
      const uint64_t changes = session.ParameterChanges();
      ApplySetting(session, remaining[i].first, remaining[i].second);
      remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(i));
      applied = true;
      if (session.ParameterChanges() != changes) break;  // look again at the ones put off
    }
    // Nothing left can be applied: ApplySetting names the first and the offer.
    if (!applied) ApplySetting(session, remaining.front().first, remaining.front().second);
  }
}

Entries Parse(ModeSession& session, const std::string& document) {
  // The ordered type keeps the keys in file order, where the plain json type would sort them by
  // name. With exceptions turned off, bad syntax gives a discarded value, tested next.
  const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(document, nullptr, false);
  if (doc.is_discarded()) throw PresetError("preset is not valid JSON");
  if (!doc.is_object() || !doc.contains("settings") || !doc["settings"].is_object()) {
    throw PresetError("preset must be an object with \"settings\": {\"NAME\": \"VALUE\", ...}");
  }
  if (doc.contains("mode")) {
    if (!doc["mode"].is_string()) throw PresetError("preset \"mode\" must be a string");
    const std::string mode = doc["mode"].get<std::string>();
    if (mode != session.Name()) {
      throw PresetError("preset is for mode " + text::Quote(mode) + ", not " + text::Quote(session.Name()));
    }
  }
  Entries entries;
  for (const auto& [name, value] : doc["settings"].items()) {
    if (value.is_string()) {
      entries.emplace_back(name, value.get<std::string>());
    } else if (value.is_number() || value.is_boolean()) {
      // The JSON spelling serves as the setting's text: 5 becomes "5" and true becomes "true",
      // which the integer and flag checks accept.
      entries.emplace_back(name, value.dump());
    } else {
      throw PresetError("preset setting \"" + name + "\": the value must be a string, number or flag");
    }
  }
  return entries;
}

}  // namespace

std::string SavePreset(ModeSession& session) {
  nlohmann::ordered_json settings = nlohmann::ordered_json::object();
  for (const auto& [name, value] : Current(session)) settings[name] = value;
  nlohmann::ordered_json doc;
  doc["mode"] = session.Name();
  doc["settings"] = std::move(settings);
  return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

void ApplyPreset(ModeSession& session, const std::string& document) {
  const Entries entries = Parse(session, document);
  // Taken by value before the first change, as the mode's parameters will hold the new values
  // afterwards.
  const Entries before = Current(session);
  try {
    ApplyEntries(session, entries);
  } catch (const SettingError& e) {
    try {
      ApplyEntries(session, before);
    } catch (const SettingError&) {
      // The values were the mode's own a moment ago; if it refuses them now
      // there is nothing better to put back.
    }
    throw PresetError(std::string("preset refused, nothing changed: ") + e.what());
  }
}

std::string ReadPresetFile(const std::string& path) {
  return ReadSmallFile<PresetError>(path, kMaxPresetBytes, "preset file \"" + path + "\": ");
}

}  // namespace host
