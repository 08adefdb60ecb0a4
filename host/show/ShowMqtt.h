// A running show steered over MQTT (docs/mqtt.md): the zones' topics under
// the show's prefix turned into live changes in the show's inbox, each
// applied by every host on the frame of its show time; the applied state
// published retained, and taken by a host that starts or reconnects so it
// joins the others in step; the host's status with a last will; the zones
// as lights for Home Assistant.
//
//   ZONE/set    a change; one with "at" is posted as it stands, one without
//               is stamped by the leader (now + margin) and republished on
//   ZONE/apply  stamped changes, posted by every host
//   ZONE/state  retained: the zone's state once applied, published by the
//               first host online, in the leader's order, that renders
//               the zone (the leader, for a zone every host renders)
//   HOST/status retained: online, or offline (the will)
//
// The leader is the first of the candidates (the show's `leader`, then its
// hosts in order) whose retained status is online, this host counting
// while it is connected; a show that names no candidate is its own leader.
//
// A message that cannot be read is refused with its topic and reason in the
// log and changes nothing; what only the zone can judge (an unknown
// setting, a value out of range) is refused by the show the same way. The
// broker going away stops nothing: the show goes on with its last state.
//
// Ownership: borrows the show, which must outlive it; owns the client.
// Threads: constructed and destroyed on the [main-thread]; messages are
// handled on the client's [io-thread], which only posts into the show's
// inbox and publishes; states are published from the answers, on the
// [main-thread].
// Errors: the constructor throws MqttError (host/mqtt/MqttClient.h) for a
// URL or TLS setup that cannot work, a password file that cannot be read,
// or a zone or host name that cannot be a topic level.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/show/ShowPlan.h"
#include "host/show/ZoneOutputs.h"

namespace host::show {

class Show;

struct ShowMqttOptions {
  std::string host;                // this host's name; empty: the machine's
  std::vector<std::string> hosts;  // the show's hosts in order, after the leader
  std::string presetsFolder;       // named presets; empty: none
  Report log;                      // called from the client's thread too
  std::chrono::milliseconds firstPause{1000};  // between reconnects, doubling
  std::chrono::milliseconds longestPause{30000};
};

class ShowMqtt {
 public:
  ShowMqtt(Show& show, const MqttPlan& plan, ShowMqttOptions options);
  ~ShowMqtt();
  ShowMqtt(const ShowMqtt&) = delete;
  ShowMqtt& operator=(const ShowMqtt&) = delete;

  // [thread-safe] Whether this host stamps changes now.
  bool leading() const;
  bool connected() const;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

// The password from its file: the first line, without its line end.
std::string ReadPasswordFile(const std::string& path);

}  // namespace host::show
