// What a message on one of a zone's MQTT topics asks of the show
// (docs/mqtt.md), read the one way every host reads it, with or without a
// broker in between (ShowMqtt, the fuzz targets):
//
//   ZONE/set        a change to post as it stands when it has "at", else
//                   one for the leader to stamp and republish on ZONE/apply
//   ZONE/apply      a stamped change to post; one without "at" is refused
//   ZONE/state      retained (on subscribing): the zone's whole state to
//                   take; a live one is this show's own and asks nothing
//   ZONE/light/set  a light command, as a ZONE/set without a show time
//
// Ownership: values. Threads: [thread-safe] (pure functions; a named preset
// is read from its file).
// Errors: ReadZoneMessage throws ChangeError (ZoneChangeJson.h) for a
// message that cannot be read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/show/HomeAssistant.h"
#include "host/show/ZoneChange.h"

namespace host::show {

enum class ZoneTopic { kSet, kApply, kState, kLightSet };

// The kind of a zone's topic from its levels after the zone ("set",
// "light/set"); none for one that carries no change.
std::optional<ZoneTopic> ZoneTopicOf(const std::string& kind);

struct ZoneMessage {
  enum class Action { kNone, kPost, kStamp };
  Action action = Action::kNone;
  ZoneChange change;
};

// `effects`: the zone's light effects (ZoneEffects), for a light command.
ZoneMessage ReadZoneMessage(ZoneTopic topic, std::string_view payload, bool retained, const std::string& presetsFolder,
                            const std::vector<LightEffect>& effects);

}  // namespace host::show
