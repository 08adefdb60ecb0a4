/*
 * Sorts a zone's incoming messages by topic and turns each into a change plus what to do with it:
 * post it, have it stamped with a show time, or nothing. ZoneTopicOf picks the topic, then
 * ReadZoneMessage hands the payload to the change or state reader, whose ChangeError passes
 * through to the caller.
 */
#include "host/show/ZoneMessage.h"

#include <utility>

#include "host/show/ZoneChangeJson.h"

namespace host::show {

std::optional<ZoneTopic> ZoneTopicOf(const std::string& kind) {
  if (kind == "set") return ZoneTopic::kSet;
  if (kind == "apply") return ZoneTopic::kApply;
  if (kind == "state") return ZoneTopic::kState;
  if (kind == "light/set") return ZoneTopic::kLightSet;
  return std::nullopt;
}

ZoneMessage ReadZoneMessage(ZoneTopic topic, std::string_view payload, bool retained, const std::string& presetsFolder,
                            const std::vector<LightEffect>& effects) {
  ZoneMessage message;
  switch (topic) {
    case ZoneTopic::kSet:
    case ZoneTopic::kLightSet:
      // A light command is first rewritten as change text, so it meets the same checks as a set
      // message.
      message.change = ReadZoneChange(topic == ZoneTopic::kSet ? std::string(payload) : LightCommandToChange(payload, effects),
                                      presetsFolder);
      message.action = message.change.at ? ZoneMessage::Action::kPost : ZoneMessage::Action::kStamp;
      break;
    case ZoneTopic::kApply:
      message.change = ReadZoneChange(payload, presetsFolder);
      if (!message.change.at) throw ChangeError("at: a stamped change must carry its show time");
      message.action = ZoneMessage::Action::kPost;
      break;
    case ZoneTopic::kState:
      // Only on subscribing, that is when this host starts or comes back:
      // later states are this show's own, already applied.
      if (retained) {
        message.change = ReadZoneState(payload, presetsFolder);
        message.action = ZoneMessage::Action::kPost;
      }
      break;
  }
  // A state that is not retained arrives here unread, with the default action kNone.
  return message;
}

}  // namespace host::show
