// The show file's reader: one function per level of the document, each
// checking its own keys and values and going on past a fault, so that one
// reading lists every fault of the file.
#include "host/show/ShowFile.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "host/run/FrameRate.h"
#include "host/session/PluginSearch.h"
#include "host/show/ShowError.h"
#include "host/show/ShowJson.h"
#include "host/show/ShowReaders.h"
#include "host/show/ShowTimes.h"
#include "host/util/SmallFile.h"
#include "host/util/Text.h"

namespace host::show {
namespace {

using detail::Json;
using detail::Place;
using detail::Quoted;

// Neither '.' nor '/' counts as a word character: zone names consist of these characters alone,
// and IsTimezoneName adds only '+' and the '/' between parts.
bool IsWordChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'; }

// An IANA name: words of letters, digits, '_', '-' and '+' joined by '/'
// ("Europe/Berlin", "Etc/GMT+1"); nothing that could leave the zone folder.
bool IsTimezoneName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  std::size_t begin = 0;
  // Each turn checks the part from begin to the next '/' or the end. "Etc/GMT+1" is read as "Etc"
  // (0 to 3) and "GMT+1" (4 to 9).
  for (;;) {
    const std::size_t end = std::min(name.find('/', begin), name.size());
    // An empty part refuses a leading, doubled or trailing '/': for "UTC/" begin and end are both
    // 4 on the second turn. No part may start with '-'.
    if (end == begin || name[begin] == '-') return false;
    for (std::size_t i = begin; i < end; ++i) {
      if (!IsWordChar(name[i]) && name[i] != '+') return false;
    }
    if (end == name.size()) return true;
    begin = end + 1;
  }
}

void ReadFps(const Json& value, const Place& p, ShowPlan& plan) {
  double v = 0;
  if (!p.Number(value, v)) return;
  // Tested before the range, so 0.5 is reported as not whole, while -3 goes on to the range
  // message.
  if (std::floor(v) != v) {
    p.Fail("fps " + value.dump() + " is not a whole number of frames per second");
    return;
  }
  try {
    // Converting a double that does not fit an unsigned is undefined, so a value outside the range
    // is passed as 0, which CheckedFps refuses. The message still shows the value as the file has
    // it.
    plan.fps = CheckedFps(v < 0 || v > kMaxFps ? 0u : static_cast<unsigned>(v));
  } catch (const std::invalid_argument& e) {
    p.Fail("fps " + value.dump() + " is out of range: " + e.what());
  }
}

// The zone's name, checked on its own first so that every other message
// of the zone can name it. Empty when it has no valid name.
std::string ReadZoneName(const Json& zone, const Place& p, std::map<std::string, std::size_t>& taken,
                         std::size_t index) {
  const Json* value = Place::Find(zone, "name");
  const Place at = p.At("name");
  std::string name;
  if (value == nullptr) {
    at.Missing();
    return "";
  }
  if (!at.String(*value, name)) return "";
  if (name.empty()) {
    at.Fail("the name must not be empty");
    return "";
  }
  // The length is counted in bytes, and a byte of a non-ASCII letter fails IsWordChar, so such
  // names are refused.
  bool word = name.size() <= kMaxZoneNameLength;
  for (const char c : name) word = word && IsWordChar(c);
  if (!word) {
    at.Fail("the name " + Quoted(name) + " must be 1 to " + std::to_string(kMaxZoneNameLength) +
            " letters, digits, '-' or '_': it becomes part of URLs and MQTT topics");
    return "";
  }
  // A second zone of the name is named by its path only, so that no
  // message of it reads as one of the first.
  const auto [it, fresh] = taken.emplace(name, index);
  if (!fresh) {
    at.Fail("the name " + Quoted(name) + " is taken by zones[" + std::to_string(it->second) + "]");
    return "";
  }
  return name;
}

void ReadZone(const Json& value, const Place& place, const std::string& folder,
              std::map<std::string, std::size_t>& taken, std::size_t index, ZonePlan& zone) {
  // The caller's place is used here because no zone name is known yet; without an object there are
  // no members to go on with.
  if (!value.is_object()) {
    place.Kind("an object", value);
    return;
  }
  zone.name = ReadZoneName(value, place, taken, index);
  // From here on each fault carries the zone's name. After a bad, missing or repeated name it is
  // empty, and the faults show the path alone.
  const Place p = place.InZone(zone.name);
  p.Keys(value, "a zone", {"name", "layout", "plugin", "preset", "settings", "outputs", "playlist", "schedule", "hosts"});
  if (const Json* layout = Place::Find(value, "layout")) {
    // String has to succeed first, so a layout of the wrong kind gives one fault and its text is
    // not checked as well.
    if (p.At("layout").String(*layout, zone.layout) && !detail::CheckPathText(zone.layout, p.At("layout"))) {
      zone.layout.clear();
    }
  } else {
    p.At("layout").Missing();
  }
  detail::ReadLook(value, p, folder, true, zone.look);
  if (const Json* hosts = Place::Find(value, "hosts")) detail::ReadHosts(*hosts, p.At("hosts"), zone.hosts);
  detail::ReadList(value, p, "outputs", "an output", kMaxOutputs, zone.outputs, detail::ReadOutput);
  // Needs both the zone's hosts and its outputs, so it follows the two reads above, whatever order
  // the file gives them in.
  detail::CheckOutputHosts(p.At("outputs"), zone.hosts, zone.outputs);
  detail::ReadList(value, p, "playlist", "a playlist entry", kMaxEntries, zone.playlist,
                   [&folder](const Json& v, const Place& at, PlaylistEntry& e) { detail::ReadEntry(v, at, folder, e); });
  detail::ReadList(value, p, "schedule", "a schedule period", kMaxPeriods, zone.schedule, detail::ReadPeriod);
  // Runs once the whole list is in zone.schedule, since it is given all the periods together.
  detail::CheckPeriods(p.At("schedule"), zone.schedule);
}

void ReadShow(const Json& root, const Place& p, const std::string& folder, ShowPlan& plan) {
  if (!root.is_object()) {
    p.Fail(std::string("the show must be a JSON object, not ") + detail::KindOf(root));
    return;
  }
  p.Keys(root, "a show", {"fps", "timezone", "epoch", "restart_at", "leader", "mqtt", "presets", "studio", "zones"});
  if (const Json* fps = Place::Find(root, "fps")) ReadFps(*fps, p.At("fps"), plan);
  if (const Json* tz = Place::Find(root, "timezone")) {
    const Place at = p.At("timezone");
    std::string name;
    // A value that is not a string also reaches the else branch and stores an empty name. That
    // plan is never returned, because String has recorded a fault and ParseShow throws.
    if (at.String(*tz, name) && !IsTimezoneName(name)) {
      at.Fail("timezone " + Quoted(name) + " is not a time zone name such as \"Europe/Berlin\" or \"UTC\"");
    } else {
      plan.timezone = name;
    }
  }
  if (const Json* epoch = Place::Find(root, "epoch")) {
    const Place at = p.At("epoch");
    std::string text;
    if (at.String(*epoch, text) && !ParseInstant(text, plan.epochMs)) {
      at.Fail("epoch " + Quoted(text) +
              " is not an instant: use YYYY-MM-DDTHH:MM:SS[.mmm]Z in UTC, e.g. \"2026-01-01T00:00:00Z\"");
    }
  }
  if (const Json* restart = Place::Find(root, "restart_at")) detail::ReadTimeOfDay(*restart, p.At("restart_at"), plan.restartMinute);
  if (const Json* leader = Place::Find(root, "leader")) {
    // The text goes straight into the plan and is checked afterwards; a fault keeps the plan from
    // being returned, so nothing has to be undone.
    if (p.At("leader").String(*leader, plan.leader)) detail::CheckTopicLevel(plan.leader, p.At("leader"));
  }
  if (const Json* mqtt = Place::Find(root, "mqtt")) detail::ReadMqtt(*mqtt, p.At("mqtt"), folder, plan.mqtt);
  if (const Json* presets = Place::Find(root, "presets")) {
    std::string text;
    // Read into a local first, so that plan.presets is only set from text that passed the check,
    // already resolved against the show's folder.
    if (p.At("presets").String(*presets, text) && detail::CheckPathText(text, p.At("presets"))) {
      plan.presets = detail::Resolve(folder, text);
    }
  }
  if (const Json* studio = Place::Find(root, "studio")) detail::ReadStudio(*studio, p.At("studio"), folder, plan);
  const Json* zones = Place::Find(root, "zones");
  if (zones == nullptr) {
    p.At("zones").Missing();
    return;
  }
  // An empty array gets its own message. A value that is not an array passes this test and is left
  // to ReadList.
  if (zones->is_array() && zones->empty()) {
    p.At("zones").Fail("a show needs at least one zone");
    return;
  }
  // Shared by all zones of this one reading: it maps each valid name to the index of the zone that
  // took it first, which the message about a duplicate quotes.
  std::map<std::string, std::size_t> taken;
  std::size_t index = 0;
  // The index grows with each call, faulty zones included, so it matches the position in the file
  // as long as ReadList calls this once per element and in order.
  detail::ReadList(root, p, "zones", "a zone", kMaxZones, plan.zones,
                   [&](const Json& v, const Place& at, ZonePlan& zone) { ReadZone(v, at, folder, taken, index++, zone); });
}

}  // namespace

bool IsPluginName(const std::string& plugin) { return !IsPluginPath(plugin); }

// "shows/a.json" gives "shows" and "/a.json" gives "/". Cutting the latter at position 0 would
// leave an empty folder, which ParseShow takes as the working directory.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

ShowPlan ParseShow(const std::string& json, const std::string& folder) {
  detail::Faults faults;
  detail::Document document;
  ShowPlan plan;
  plan.folder = folder;
  // The size is tested before parsing, so an oversized text costs no parse. Both this branch and a
  // failed ParseDocument leave a fault behind, which makes the throw below certain.
  if (json.size() > kMaxShowBytes) {
    faults.Add("", "", "the show is larger than " + std::to_string(kMaxShowBytes) + " bytes");
  } else if (detail::ParseDocument(json, document, faults)) {
    ReadShow(document.root, Place(faults, document.repeatedKeys), folder, plan);
  }
  // The only way out for a faulty show: the readers record faults and carry on, so the plan may be
  // half filled here and must not be returned.
  if (!faults.Empty()) throw ShowError(faults.Take());
  return plan;
}

ShowPlan ReadShowFile(const std::string& path) {
  return ParseShow(ReadSmallFile<ShowError>(path, kMaxShowBytes, ""), FolderOf(path));
}

}  // namespace host::show
