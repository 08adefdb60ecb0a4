// The readers of a zone's parts (its look, outputs, playlist entries and
// schedule periods) that ShowFile.cpp calls, and the list walk they share.
// Internal to the show library.
//
// Threads: [thread-safe] per document. Errors: none thrown; faults go to
// the Place's list, and a part with a fault is left partly filled (the
// plan is thrown away when there is any fault).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "host/show/ShowJson.h"
#include "host/show/ShowPlan.h"

namespace host::show::detail {

// `path` joined to `folder` unless it is absolute (or folder is empty).
std::string Resolve(const std::string& folder, const std::string& path);

// A path or a layout description: not empty, no NUL (which would cut the
// name short where the system reads it).
bool CheckPathText(const std::string& text, const Place& p);
// "HH:MM" (ShowTimes.h).
bool ReadTimeOfDay(const Json& value, const Place& p, int& minute);

// "plugin" (required when `needsPlugin`), "preset" and "settings" of a zone
// or a playlist entry; the caller checks the owner's keys.
void ReadLook(const Json& owner, const Place& p, const std::string& folder, bool needsPlugin, LookPlan& look);
void ReadOutput(const Json& value, const Place& p, OutputPlan& output);
// A zone's "hosts": {"NAME": "FIRST-LAST", ...}, shares that do not
// overlap (whether they cover the zone needs its layout: ShowCheck.h).
void ReadHosts(const Json& value, const Place& p, std::vector<HostShare>& hosts);
// Each output of a split zone names one of its hosts.
void CheckOutputHosts(const Place& p, const std::vector<HostShare>& hosts, const std::vector<OutputPlan>& outputs);
// The broker (docs/mqtt.md); paths resolved against the folder.
void ReadMqtt(const Json& value, const Place& p, const std::string& folder, std::optional<MqttPlan>& mqtt);
// The studio's "token_file" and "tls": {"cert_file", "key_file"}; paths
// resolved against the folder.
void ReadStudio(const Json& value, const Place& p, const std::string& folder, ShowPlan& plan);
// A name that becomes one MQTT topic level: not empty, no / + or #.
bool CheckTopicLevel(const std::string& name, const Place& p);
void ReadEntry(const Json& value, const Place& p, const std::string& folder, PlaylistEntry& entry);
void ReadPeriod(const Json& value, const Place& p, SchedulePeriod& period);
// The schedule's periods as the schedule itself checks them (Schedule.h's
// CheckSchedule: empty periods, brightness, fades, overlaps); `p` is the
// schedule's place.
void CheckPeriods(const Place& p, const std::vector<SchedulePeriod>& periods);

// The array `key` of `owner`, if it has one, read element by element with
// read(element, place, item); more than `limit` elements are refused
// unread. `noun` names one element in messages ("an output").
template <typename T, typename ReadOne>
void ReadList(const Json& owner, const Place& p, const char* key, const char* noun, std::size_t limit,
              std::vector<T>& out, ReadOne read) {
  const Json* list = Place::Find(owner, key);
  if (list == nullptr) return;
  const Place at = p.At(key);
  if (!list->is_array()) {
    at.Kind("an array", *list);
    return;
  }
  if (list->size() > limit) {
    at.Fail(std::string(key) + " has " + std::to_string(list->size()) + " elements, more than the limit of " +
            std::to_string(limit));
    return;
  }
  out.resize(list->size());
  for (std::size_t i = 0; i < list->size(); ++i) read((*list)[i], at.At(i, noun), out[i]);
}

}  // namespace host::show::detail
