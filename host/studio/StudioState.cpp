/*
 * Turns the zones' live state into a JSON text and back into changes for the show's inbox.
 * StateJson builds the text. RestoreState reads the file, has RestoreChanges convert all of it,
 * and only then posts the changes one by one, so a fault in one zone keeps every zone from being
 * posted. Refusals by the show arrive later, through each change's answer.
 */
#include "host/studio/StudioState.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "host/show/ZoneChangeJson.h"
#include "host/util/Text.h"

namespace host::studio {

using nlohmann::ordered_json;

std::string StateJson(const show::Show& show) {
  ordered_json zones = ordered_json::object();
  // WriteZoneState returns text; parsing it nests the state as an object instead of a quoted
  // string.
  for (const auto& zone : show.zones()) zones[zone->plan().name] = ordered_json::parse(show::WriteZoneState(zone->live()));
  // The replace handler swaps invalid UTF-8 for a substitute character, where the default would
  // throw in the frame loop. Keys keep the order they were added in, so equal states give equal
  // text, which KeepState compares.
  return ordered_json{{"zones", zones}}.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

std::vector<show::PostedChange> RestoreChanges(const std::string& document, const std::string& presetsFolder) {
  // With exceptions switched off, bad JSON comes back as a discarded value, and the test below
  // covers it along with wrong shapes.
  const ordered_json doc = ordered_json::parse(document, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("zones") || !doc["zones"].is_object()) {
    throw std::invalid_argument("state file: not a state document {\"zones\": {...}}");
  }
  std::vector<show::PostedChange> changes;
  for (const auto& [name, z] : doc["zones"].items()) {
    try {
      changes.push_back({name, show::ReadZoneState(z.dump(), presetsFolder), {}});
    } catch (const show::ChangeError& e) {
      throw std::invalid_argument("state file: zones." + show::FaultKey(name) + "." + e.what());
    }
  }
  return changes;
}

void RestoreState(const std::string& path, const std::string& presetsFolder, show::ShowInbox& inbox,
                  const std::function<void(const std::string&)>& log) {
  std::ifstream in(path, std::ios::binary);
  // A file that can't be opened is passed over without a log line, as on a first start.
  if (!in) return;
  std::ostringstream text;
  text << in.rdbuf();
  try {
    std::vector<show::PostedChange> changes = RestoreChanges(text.str(), presetsFolder);
    for (show::PostedChange& change : changes) {
      // Copied before the change is moved into the inbox, because the answer needs the name
      // afterwards.
      const std::string zone = change.zone;
      change.answer = [log, zone](const std::string& refusal) {
        if (!refusal.empty() && log) log("the live state of zone " + text::QuoteEscaped(zone, 64) + " is not restored: " + refusal);
      };
      inbox.Post(std::move(change));
    }
    if (log) log("live state restored from " + path);
  } catch (const std::exception& e) {
    if (log) log(std::string(e.what()) + "; the show starts as its file says");
  }
}

std::string StatePathFor(const std::string& showPath) {
  const std::string suffix = ".json";
  // "a.json" gives "a.state.json" and "a.txt" gives "a.txt.state.json". A path that is only
  // ".json" has no stem and counts as having no suffix.
  const bool json = showPath.size() > suffix.size() &&
                    showPath.compare(showPath.size() - suffix.size(), suffix.size(), suffix) == 0;
  return (json ? showPath.substr(0, showPath.size() - suffix.size()) : showPath) + ".state.json";
}

}  // namespace host::studio
