// A show's zones as lights of a home-automation system, through MQTT
// discovery in the JSON schema of its MQTT light: each zone a light that
// switches on and off, dims, and has as effects the show's presets and the
// zone's playlist entries.
//
//   homeassistant/light/NODE/ZONE/config   the light (retained)
//   PREFIX/ZONE/light/set                  its commands, in the light's form:
//                                          {"state": "ON", "brightness": 0..255,
//                                           "effect": NAME}
//   PREFIX/ZONE/light/state                its state, in the same form (retained)
//
// A command is turned into a change in the show's own form (ZoneChangeJson.h)
// and goes the way of any `ZONE/set` without a show time.
//
// Ownership: values. Threads: [thread-safe] (pure functions; the presets
// folder is listed once, when the effects are made).
// Errors: LightCommandToChange throws ChangeError; nothing else throws but
// std::bad_alloc.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/show/ShowPlan.h"
#include "host/show/ZoneChange.h"

namespace host::show {

struct LightEffect {
  std::string name;
  std::string preset;  // a preset's name, or
  int entry = -1;      // a playlist entry from 0
};

// The presets of the folder (NAME.json, sorted), then the zone's entries
// ("entry 1", "entry 2: sunset" for one with a preset file).
std::vector<LightEffect> ZoneEffects(const ZonePlan& zone, const std::string& presetsFolder);

struct Discovery {
  std::string topic;
  std::string payload;
};

// One document per zone. `hosts`: the hosts whose status tells whether the
// show is there (any one online is enough).
std::vector<Discovery> DiscoveryDocuments(const ShowPlan& plan, const std::string& prefix,
                                          const std::vector<std::string>& hosts, const std::string& presetsFolder);

// A light command as a `ZONE/set` payload.
std::string LightCommandToChange(std::string_view command, const std::vector<LightEffect>& effects);
std::string LightState(const ZoneLive& live, const std::vector<LightEffect>& effects);

}  // namespace host::show
