#include "host/studio/StudioState.h"

#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "host/show/ZoneChangeJson.h"

namespace host::studio {

using nlohmann::ordered_json;

std::string StateJson(const show::Show& show) {
  ordered_json zones = ordered_json::object();
  for (const auto& zone : show.zones()) zones[zone->plan().name] = ordered_json::parse(show::WriteZoneState(zone->live()));
  return ordered_json{{"zones", zones}}.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

std::vector<show::PostedChange> RestoreChanges(const std::string& document, const std::string& presetsFolder) {
  const ordered_json doc = ordered_json::parse(document, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("zones") || !doc["zones"].is_object()) {
    throw std::invalid_argument("state file: not a state document {\"zones\": {...}}");
  }
  std::vector<show::PostedChange> changes;
  for (const auto& [name, z] : doc["zones"].items()) {
    try {
      changes.push_back({name, show::ReadZoneState(z.dump(), presetsFolder), {}});
    } catch (const show::ChangeError& e) {
      throw std::invalid_argument("state file: zones." + name + "." + e.what());
    }
  }
  return changes;
}

std::string StatePathFor(const std::string& showPath) {
  const std::string suffix = ".json";
  const bool json = showPath.size() > suffix.size() &&
                    showPath.compare(showPath.size() - suffix.size(), suffix.size(), suffix) == 0;
  return (json ? showPath.substr(0, showPath.size() - suffix.size()) : showPath) + ".state.json";
}

}  // namespace host::studio
