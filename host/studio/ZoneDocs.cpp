/*
 * Describes a show's zones for clients: the zone list with figures and live state, the joined
 * layout of all lights, and a key that tells one set of zones from another. ZoneListJson builds
 * one ZoneJson per zone, which nests a LiveJson. The list and the layout walk the zones in the
 * show's order, the order in which ShowStudio fills its frame, so a zone's offset finds its lights
 * in both.
 */
#include "host/studio/ZoneDocs.h"

#include <nlohmann/json.hpp>

#include "host/layout/LayoutTypes.h"
#include "host/serve/ModeApi.h"

namespace host::studio {

using nlohmann::ordered_json;

namespace {

ordered_json LiveJson(const show::ZoneLive& live) {
  ordered_json settings = ordered_json::object();
  for (const auto& [name, value] : live.settings) settings[name] = value;
  ordered_json j = {{"on", live.on},
                    {"brightness", live.brightness},
                    {"paused", live.paused},
                    {"shift_ms", live.shiftMs},
                    {"settings", settings}};
  // Null says that no entry was set live, which differs from entry 0. The preset name below works
  // alike: null without a live preset.
  j["entry"] = live.entry ? ordered_json(*live.entry) : ordered_json(nullptr);
  j["preset_name"] = live.preset ? ordered_json(live.presetName) : ordered_json(nullptr);
  return j;
}

// offset is the number of lights in the zones before this one. The playlist and plugin come from
// the plan, while entry, fading and brightness are the figures of the moment.
ordered_json ZoneJson(const show::ZoneRunner& zone, std::size_t offset, int64_t showMs, const SentPreview& sent) {
  const show::ZonePlan& plan = zone.plan();
  const show::ZoneFigures& f = zone.figures();
  ordered_json playlist = ordered_json::array();
  for (const show::PlaylistEntry& e : plan.playlist) {
    // An entry that names no plugin is listed with the zone's own, so a reader needn't work out
    // the fallback.
    playlist.push_back({{"seconds", e.seconds},
                        {"fade", e.fade},
                        {"plugin", e.look.plugin.empty() ? plan.look.plugin : e.look.plugin}});
  }
  ordered_json outputs = ordered_json::array();
  for (const auto& output : zone.outputs()) outputs.push_back(output->Describe());
  // ChosenOutput gives an empty string for a zone without a usable output; it is written as null.
  const std::string chosen = sent.ChosenOutput(zone);
  ordered_json z = {{"name", plan.name},
                    {"layout", plan.layout},
                    {"plugin", plan.look.plugin},
                    {"lights", zone.LightCount()},
                    {"offset", offset},
                    {"zone_ms", zone.ZoneMs(showMs)},
                    {"preset_file", !plan.look.preset.empty()},
                    {"outputs", outputs},
                    {"sent_output", chosen.empty() ? ordered_json(nullptr) : ordered_json(chosen)},
                    {"playlist", playlist},
                    {"entry", f.entry},
                    {"entry_started_ms", f.entryStartMs},
                    {"fading", f.fading},
                    {"schedule", f.schedule},
                    {"on", f.level.on},
                    {"brightness", f.level.brightness},
                    {"live", LiveJson(zone.live())}};
  return z;
}

}  // namespace

std::string ZoneListJson(const show::Show& show, uint64_t version, int64_t showMs, bool presets,
                         const SentPreview& sent) {
  ordered_json zones = ordered_json::array();
  std::size_t offset = 0;
  for (const auto& zone : show.zones()) {
    zones.push_back(ZoneJson(*zone, offset, showMs, sent));
    // Zones of 60, 40 and 25 lights get the offsets 0, 60 and 100.
    offset += zone->LightCount();
  }
  const ordered_json doc = {{"version", version}, {"show_ms", showMs}, {"presets", presets}, {"zones", zones}};
  // Written on one line, unlike the indented state file. Invalid UTF-8 in a name is replaced, so
  // it can't make the whole list fail.
  return doc.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// Takes the first LightCount() points, so positions match the pixels sent one to one. The layout
// must hold at least that many points, or the end iterator would run past them.
Layout SentLayout(const show::ZoneRunner& zone) {
  const std::vector<XYZ_t>& points = zone.layout().points;
  return Layout{{points.begin(), points.begin() + static_cast<std::ptrdiff_t>(zone.LightCount())}, zone.plan().layout};
}

std::string ShowLayoutJson(const show::Show& show) {
  Layout all;
  for (const auto& zone : show.zones()) {
    const std::vector<XYZ_t> points = SentLayout(*zone).points;
    all.points.insert(all.points.end(), points.begin(), points.end());
    // Zones "left" and "right" give the source "left + right".
    all.source += (all.source.empty() ? "" : " + ") + zone->plan().name;
  }
  return serve::LayoutJson(all);
}

// Covers name, layout and light count alone; a change of settings or outputs leaves the key as it
// was. The line break after each field keeps neighbours apart: without it, "ab" with "c" would
// read the same as "a" with "bc".
std::string ZoneSetKey(const show::Show& show) {
  std::string key;
  for (const auto& zone : show.zones()) {
    key += zone->plan().name + '\n' + zone->plan().layout + '\n' + std::to_string(zone->LightCount()) + '\n';
  }
  return key;
}

// The show keeps ownership, so the pointer is good only while the zone exists. An unknown name
// gives null, which callers must check.
show::ZoneRunner* FindZone(const show::Show& show, const std::string& name) {
  for (const auto& zone : show.zones()) {
    if (zone->plan().name == name) return zone.get();
  }
  return nullptr;
}

}  // namespace host::studio
