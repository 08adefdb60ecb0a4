/*
 * Presents each zone of a show as an MQTT light and translates between that light's JSON and the
 * show's own. ZoneEffects makes the list the rest depends on: DiscoveryDocuments offers its names,
 * LightCommandToChange looks a received name up in it, and LightState finds in it the name of what
 * is showing. A caller should pass the last two a list made from the same zone and folder as the
 * offered one, or an offered name may be refused. The functions keep no state and return their
 * text to the caller.
 */
#include "host/show/HomeAssistant.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <system_error>

#include "host/show/ZoneChangeJson.h"
#include "host/util/Text.h"

namespace host::show {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

constexpr std::size_t kMaxEffects = 200;
// The show's brightness 1.0 is 255 in the light's JSON. The discovery document announces this same
// constant, so commands and states agree with it.
constexpr int kScale = 255;

// Discovery's topic levels and ids take letters, digits, _ and - only.
std::string Slug(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // This goes byte by byte, so a letter of two UTF-8 bytes becomes two underscores: "Küche"
    // gives "K__che".
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    out += ok ? c : '_';
  }
  return out.empty() ? "_" : out;
}

std::vector<std::string> PresetNames(const std::string& folder) {
  std::vector<std::string> names;
  if (folder.empty()) return names;
  std::error_code error;
  // With an error code, a missing or unreadable folder ends the loop instead of throwing, and the
  // names found so far are kept.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const fs::path& path = it->path();
    if (path.extension() != ".json" || path.stem().string().empty() || path.stem().string()[0] == '.') continue;
    names.push_back(path.stem().string());
  }
  // A directory is listed in no particular order; sorting keeps the effect list the same from one
  // call to the next.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::vector<LightEffect> ZoneEffects(const ZonePlan& zone, const std::string& presetsFolder) {
  std::vector<LightEffect> effects;
  for (const std::string& name : PresetNames(presetsFolder)) {
    if (effects.size() < kMaxEffects) effects.push_back({name, name, -1});
  }
  // The limit counts presets and entries together and presets go in first, so a folder of 200
  // presets leaves no room for entries.
  for (std::size_t i = 0; i < zone.playlist.size() && effects.size() < kMaxEffects; ++i) {
    // Names count from 1 but the index from 0: "entry 1" carries entry 0.
    std::string name = "entry " + std::to_string(i + 1);
    const std::string& preset = zone.playlist[i].look.preset;
    if (!preset.empty()) name += ": " + fs::path(preset).stem().string();
    effects.push_back({name, "", static_cast<int>(i)});
  }
  return effects;
}

std::vector<Discovery> DiscoveryDocuments(const ShowPlan& plan, const std::string& prefix,
                                          const std::vector<std::string>& hosts, const std::string& presetsFolder) {
  const std::string node = Slug(prefix);
  std::vector<Discovery> out;
  std::set<std::string> taken;
  for (const ZonePlan& zone : plan.zones) {
    std::string object = Slug(zone.name);
    // Different zone names can give one slug: "Bar 1" and "Bar_1" both become "Bar_1", and the
    // second is then called "Bar_1_2". The suffix follows the order of the zones in the plan, so
    // reordering such zones swaps their ids.
    for (int n = 2; !taken.insert(object).second; ++n) object = Slug(zone.name) + "_" + std::to_string(n);
    Json doc;
    doc["name"] = zone.name;
    doc["unique_id"] = node + "_" + object;
    doc["schema"] = "json";
    // The command and state topics carry the zone's name as it stands; only the discovery topic
    // and the ids use the slug.
    doc["command_topic"] = prefix + "/" + zone.name + "/light/set";
    doc["state_topic"] = prefix + "/" + zone.name + "/light/state";
    doc["supported_color_modes"] = Json::array({"brightness"});
    doc["brightness"] = true;
    doc["brightness_scale"] = kScale;
    const std::vector<LightEffect> effects = ZoneEffects(zone, presetsFolder);
    if (!effects.empty()) {
      doc["effect"] = true;
      Json list = Json::array();
      for (const LightEffect& e : effects) list.push_back(e.name);
      doc["effect_list"] = list;
    }
    Json availability = Json::array();
    for (const std::string& host : hosts) availability.push_back({{"topic", prefix + "/" + host + "/status"}});
    doc["availability"] = availability;
    doc["availability_mode"] = "any";
    doc["qos"] = 1;
    doc["device"] = {{"identifiers", Json::array({node})}, {"name", "modehost " + prefix}, {"model", "modehost show"}};
    out.push_back({"homeassistant/light/" + node + "/" + object + "/config", doc.dump()});
  }
  return out;
}

std::string LightCommandToChange(std::string_view command, const std::vector<LightEffect>& effects) {
  if (command.size() > kMaxChangeBytes) {
    throw ChangeError("the message is " + std::to_string(command.size()) + " bytes, more than the limit of " +
                      std::to_string(kMaxChangeBytes));
  }
  // Without exceptions, malformed text comes back as a discarded value, which the next line turns
  // into a ChangeError.
  const Json doc = Json::parse(command.begin(), command.end(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) throw ChangeError("a light command must be a JSON object");
  Json change = Json::object();
  // Only keys present in the command reach the change: {"state": "ON", "brightness": 51} becomes
  // {"on": true, "brightness": 0.2}.
  for (const auto& [key, value] : doc.items()) {
    if (key == "state") {
      if (value != "ON" && value != "OFF") throw ChangeError("state: must be \"ON\" or \"OFF\"");
      change["on"] = value == "ON";
    } else if (key == "brightness") {
      // The type is tested first because get<double>() throws the JSON library's own exception on
      // a string.
      if (!value.is_number() || !(value.get<double>() >= 0 && value.get<double>() <= kScale)) {
        throw ChangeError("brightness: must be a number from 0 to 255");
      }
      change["brightness"] = value.get<double>() / kScale;
    } else if (key == "effect") {
      const Json& wanted = value;
      // The first match wins, so a preset file named "entry 1" is chosen before the playlist's
      // entry of that name. A value that is not a string equals no name and is refused below.
      const auto it = std::find_if(effects.begin(), effects.end(), [&](const LightEffect& e) { return wanted == e.name; });
      if (it == effects.end()) {
        throw ChangeError("effect: " + (value.is_string() ? text::Quote(value.get<std::string>()) : value.dump()) +
                          " is not one of this light's effects");
      }
      if (it->entry >= 0) {
        change["entry"] = it->entry;
      } else {
        change["preset"] = it->preset;
      }
    } else if (key != "transition") {  // a zone's own crossfades stand
      throw ChangeError(key + ": not something this light does (it has state, brightness and effect)");
    }
  }
  return change.dump();
}

std::string LightState(const ZoneLive& live, const std::vector<LightEffect>& effects) {
  Json state;
  state["state"] = live.on ? "ON" : "OFF";
  state["color_mode"] = "brightness";
  // Rounded to the nearest step: 0.5 is 127.5 and is reported as 128.
  state["brightness"] = static_cast<int>(std::lround(live.brightness * kScale));
  for (const LightEffect& e : effects) {
    // A live preset hides the playlist entry. When neither is in the list, for example because the
    // limit cut it off, the state has no "effect" key.
    const bool shown = (live.preset && !e.preset.empty() && e.preset == live.presetName) ||
                       (!live.preset && live.entry && e.entry == *live.entry);
    if (shown) state["effect"] = e.name;
  }
  return state.dump();
}

}  // namespace host::show
