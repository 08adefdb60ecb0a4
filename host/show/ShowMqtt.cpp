#include "host/show/ShowMqtt.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "host/mqtt/MqttClient.h"
#include "host/show/HomeAssistant.h"
#include "host/show/Show.h"
#include "host/show/ShowHosts.h"
#include "host/show/ZoneChangeJson.h"
#include "host/show/ZoneMessage.h"
#include "host/util/Text.h"

namespace host::show {

using mqtt::MqttClient;
using mqtt::MqttError;
using mqtt::MqttMessage;
using text::Quote;

namespace {

constexpr std::size_t kMaxPasswordBytes = 4096;

// A name that is one topic level: no separator, no wildcard, not empty.
void CheckLevel(const std::string& name, const std::string& what) {
  if (name.empty() || name.find_first_of("/+#") != std::string::npos || name.size() > 200) {
    throw MqttError(what + " " + Quote(name) + " cannot be an MQTT topic level (empty, or with / + or #)");
  }
}

}  // namespace

std::string ReadPasswordFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw MqttError("mqtt.password_file: " + Quote(path) + " cannot be read");
  std::string line;
  std::getline(in, line);
  if (line.size() > kMaxPasswordBytes) throw MqttError("mqtt.password_file: " + Quote(path) + " is too long for a password");
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

struct ShowMqtt::Core : std::enable_shared_from_this<ShowMqtt::Core> {
  Show* show = nullptr;
  std::string prefix;
  std::string host;
  std::vector<std::string> candidates;  // who may stamp, in order
  std::vector<std::string> hosts;       // the candidates, then this host if it is none of them
  int64_t marginMs = MqttPlan::kDefaultMarginMs;  // the plan's
  std::string presetsFolder;
  Report log;
  std::vector<Discovery> discovery;
  std::map<std::string, std::vector<LightEffect>> effects;  // by zone
  std::atomic<bool> leading{false};
  std::mutex statusMutex;  // guards online and leaderName
  std::map<std::string, bool> online;
  std::string leaderName;
  std::unique_ptr<MqttClient> client;  // last: it stops before the rest goes

  std::string Topic(const std::string& name, const std::string& kind) const { return prefix + "/" + name + "/" + kind; }
  void Refuse(const std::string& topic, const std::string& why) const { log("mqtt: " + topic + " refused: " + why); }

  // [io-thread]
  void Connected(MqttClient& c);
  void Message(MqttClient& c, const MqttMessage& m);
  void Status(const std::string& name, const std::string& payload);
  void Lead();
  // A change without a show time: the leader stamps it and passes it on.
  void Stamp(MqttClient& c, const std::string& zone, const std::string& topic, ZoneChange change);
  void Post(const std::string& zone, const std::string& topic, ZoneChange change);
  // [main-thread]
  void Applied(const std::string& zone);
  bool PublishesState(const ZonePlan& zone);
};

void ShowMqtt::Core::Connected(MqttClient& c) {
  c.Publish(Topic(host, "status"), "online", true);
  // The hosts' statuses first: the broker sends their retained messages
  // before anything the later subscriptions bring, so a host that comes
  // back stamps no change on what it knew of the leader before it lost the
  // broker (which sends every host's will as it stops).
  for (const char* kind : {"status", "set", "apply", "state", "light/set"}) c.Subscribe(prefix + "/+/" + kind);
  for (const Discovery& d : discovery) c.Publish(d.topic, d.payload, true);
  Lead();
}

void ShowMqtt::Core::Lead() {
  std::string chosen;
  {
    std::lock_guard<std::mutex> lock(statusMutex);
    if (candidates.empty()) {
      chosen = host;
    } else {
      for (const std::string& name : candidates) {
        const auto it = online.find(name);
        // This host counts as online: while it is not, it hears nothing to stamp.
        if (name == host || (it != online.end() && it->second)) {
          chosen = name;
          break;
        }
      }
    }
    if (chosen == leaderName) return;
    leaderName = chosen;
  }
  leading = chosen == host;
  if (!candidates.empty()) {
    log(chosen.empty() ? "mqtt: no leader is online: changes without a show time wait for one"
                       : "mqtt: " + Quote(chosen) + (chosen == host ? " (this host)" : "") +
                             " stamps the changes that come without a show time");
  }
}

void ShowMqtt::Core::Status(const std::string& name, const std::string& payload) {
  {
    std::lock_guard<std::mutex> lock(statusMutex);
    online[name] = payload == "online";
  }
  Lead();
}

void ShowMqtt::Core::Message(MqttClient& c, const MqttMessage& m) {
  if (m.topic.compare(0, prefix.size() + 1, prefix + "/") != 0) return;
  const std::string rest = m.topic.substr(prefix.size() + 1);
  const std::size_t slash = rest.find('/');
  if (slash == std::string::npos) return;
  const std::string name = rest.substr(0, slash);
  const std::string kind = rest.substr(slash + 1);
  if (kind == "status") {
    if (m.size <= 16) Status(name, m.payload);
    return;
  }
  const std::optional<ZoneTopic> topic = ZoneTopicOf(kind);
  if (!topic) return;
  if (m.size > kMaxChangeBytes) {
    Refuse(m.topic, "the message is " + std::to_string(m.size) + " bytes, more than the limit of " +
                        std::to_string(kMaxChangeBytes));
    return;
  }
  try {
    const auto it = effects.find(name);
    ZoneMessage message = ReadZoneMessage(*topic, m.payload, m.retained, presetsFolder,
                                          it == effects.end() ? std::vector<LightEffect>{} : it->second);
    if (message.action == ZoneMessage::Action::kPost) {
      Post(name, m.topic, std::move(message.change));
    } else if (message.action == ZoneMessage::Action::kStamp) {
      Stamp(c, name, m.topic, std::move(message.change));
    }
  } catch (const ChangeError& e) {
    Refuse(m.topic, e.what());
  }
}

void ShowMqtt::Core::Stamp(MqttClient& c, const std::string& zone, const std::string& topic, ZoneChange change) {
  if (!leading.load()) return;  // the leader stamps it
  change.at = show->ShowTimeMs() + marginMs;
  if (!c.Publish(Topic(zone, "apply"), WriteZoneChange(change), false)) {
    Refuse(topic, "it could not be passed on to " + Topic(zone, "apply"));
  }
}

void ShowMqtt::Core::Post(const std::string& zone, const std::string& topic, ZoneChange change) {
  const bool whole = change.whole;
  PostedChange posted{zone, std::move(change), {}};
  // The answer may come after this object is gone; it then does nothing.
  posted.answer = [weak = weak_from_this(), zone, whole](const std::string& refusal) {
    const std::shared_ptr<Core> self = weak.lock();
    if (self && refusal.empty() && !whole) self->Applied(zone);
  };
  if (!show->inbox().Post(std::move(posted))) Refuse(topic, "too many changes are waiting, or the show has stopped");
}

// A split zone the leader has no share of still needs its state kept, and
// only a host that renders a zone can tell whether a change took: the
// first host that renders it, in the leader's order, among those online.
// For a zone every host renders that is the leader.
bool ShowMqtt::Core::PublishesState(const ZonePlan& zone) {
  std::lock_guard<std::mutex> lock(statusMutex);
  for (const std::string& name : hosts) {
    if (!Renders(zone, name)) continue;
    if (name == host) return true;
    const auto it = online.find(name);
    if (it != online.end() && it->second) return false;
  }
  return false;
}

void ShowMqtt::Core::Applied(const std::string& zone) {
  if (!client) return;
  for (const auto& runner : show->zones()) {
    if (runner->plan().name != zone || !PublishesState(runner->plan())) continue;
    client->Publish(Topic(zone, "state"), WriteZoneState(runner->live()), true);
    const auto it = effects.find(zone);
    client->Publish(Topic(zone, "light/state"),
                    LightState(runner->live(), it == effects.end() ? std::vector<LightEffect>{} : it->second), true);
  }
}

ShowMqtt::ShowMqtt(Show& show, const MqttPlan& plan, ShowMqttOptions options) : core_(std::make_shared<Core>()) {
  Core& c = *core_;
  c.show = &show;
  c.prefix = plan.prefix;
  while (!c.prefix.empty() && c.prefix.back() == '/') c.prefix.pop_back();
  if (c.prefix.empty() || c.prefix.find_first_of("+#") != std::string::npos) {
    throw MqttError("mqtt.prefix: " + Quote(plan.prefix) + " must be a topic without + or #");
  }
  c.host = options.host.empty() ? MachineName() : options.host;
  CheckLevel(c.host, "the host name");
  if (!show.plan().leader.empty()) c.candidates.push_back(show.plan().leader);
  for (const std::string& h : options.hosts) {
    if (std::find(c.candidates.begin(), c.candidates.end(), h) == c.candidates.end()) c.candidates.push_back(h);
  }
  c.marginMs = plan.marginMs;
  c.presetsFolder = options.presetsFolder;
  c.log = options.log ? options.log : [](const std::string&) {};
  for (const ZonePlan& zone : show.plan().zones) {
    CheckLevel(zone.name, "zone");
    c.effects[zone.name] = ZoneEffects(zone, c.presetsFolder);
  }
  c.hosts = c.candidates;
  if (std::find(c.hosts.begin(), c.hosts.end(), c.host) == c.hosts.end()) c.hosts.push_back(c.host);
  c.discovery = DiscoveryDocuments(show.plan(), c.prefix, c.hosts, c.presetsFolder);

  mqtt::MqttClientOptions client;
  client.url = plan.url;
  client.username = plan.username;
  if (!plan.passwordFile.empty()) client.password = ReadPasswordFile(plan.passwordFile);
  client.caFile = plan.caFile;
  client.willTopic = c.Topic(c.host, "status");
  client.willPayload = "offline";
  client.farewellPayload = "offline";
  client.maxPayload = kMaxChangeBytes;
  client.firstPause = options.firstPause;
  client.longestPause = options.longestPause;
  client.log = c.log;
  Core* core = &c;
  client.connected = [core](MqttClient& m) { core->Connected(m); };
  client.message = [core](MqttClient& m, const MqttMessage& message) { core->Message(m, message); };
  c.client = std::make_unique<MqttClient>(std::move(client));
}

ShowMqtt::~ShowMqtt() { core_->client.reset(); }

bool ShowMqtt::leading() const { return core_->leading.load(); }
bool ShowMqtt::connected() const { return core_->client && core_->client->connected(); }

}  // namespace host::show
