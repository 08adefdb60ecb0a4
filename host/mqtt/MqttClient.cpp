/*
 * Keeps one libmosquitto client connected from a thread of its own and hands connections and
 * messages to the callbacks in the options. The constructor checks the address, makes all settings
 * and starts the thread last. Loop connects, runs the library in short slices and, after a
 * failure, waits a growing pause before trying again. `connected_` is what Publish and Goodbye go
 * by, while `socketOpen_` tells Loop whether an attempt is under way. The destructor stops and
 * joins the thread before it frees the client.
 */
#include "host/mqtt/MqttClient.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

namespace host::mqtt {
namespace {

// QoS 1 delivers at least once, so a receiver may see a message twice.
constexpr int kQos = 1;
constexpr int kLoopMs = 100;
// How long a clean goodbye may take before the thread ends anyway.
constexpr int kGoodbyeLoops = 20;

// The library must be initialised before the first client is made; call_once holds even when
// several threads make clients together.
void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

// For MOSQ_ERR_ERRNO the cause is in errno, so call this before anything else can overwrite it.
std::string Reason(int rc) {
  if (rc == MOSQ_ERR_ERRNO) return std::strerror(errno);
  return mosquitto_strerror(rc);
}

// At most five digits, so std::stoi cannot overflow; values such as 99999 are left to the range
// check.
bool Digits(const std::string& s) {
  return !s.empty() && s.size() <= 5 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

MqttUrl ParseMqttUrl(const std::string& url) {
  MqttUrl out;
  std::string rest;
  if (url.rfind("mqtt://", 0) == 0) {
    rest = url.substr(7);
  } else if (url.rfind("mqtts://", 0) == 0) {
    out.tls = true;
    out.port = 8883;
    rest = url.substr(8);
  } else {
    throw MqttError("\"" + url + "\" is not a broker's address: it must be mqtt://HOST:PORT or mqtts://HOST:PORT");
  }
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  std::string port;
  // The brackets separate an IPv6 address's colons from the port's: "[::1]:1884" gives host "::1"
  // and port "1884".
  if (!rest.empty() && rest[0] == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string::npos) throw MqttError("\"" + url + "\": an IPv6 address lacks its closing ]");
    out.host = rest.substr(1, close - 1);
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') throw MqttError("\"" + url + "\": a port follows the host after a colon");
      port = rest.substr(close + 2);
      if (!Digits(port)) throw MqttError("\"" + url + "\": the port must be a number from 1 to 65535");
    }
  } else {
    // Without a colon, substr up to npos takes the whole text and the default port stands. "host:"
    // is refused, since Digits rejects an empty port.
    const std::size_t colon = rest.rfind(':');
    out.host = rest.substr(0, colon);
    if (colon != std::string::npos) {
      port = rest.substr(colon + 1);
      if (!Digits(port)) throw MqttError("\"" + url + "\": the port must be a number from 1 to 65535");
    }
  }
  if (!port.empty()) {
    out.port = std::stoi(port);
    if (out.port < 1 || out.port > 65535) throw MqttError("\"" + url + "\": the port must be a number from 1 to 65535");
  }
  if (out.host.empty() || out.host.find_first_of("/?#@ ") != std::string::npos) {
    throw MqttError("\"" + url + "\": no host name, or one with a path, a user or a space in it");
  }
  return out;
}

MqttClient::MqttClient(MqttClientOptions options)
    : options_(std::move(options)), url_(ParseMqttUrl(options_.url)), pause_(options_.firstPause) {
  // An empty function stands in for a missing log, so later calls need no test.
  if (!options_.log) options_.log = [](const std::string&) {};
  InitLibrary();
  // The library accepts a null client id only with a clean session. `this` comes back as `self` in
  // the callbacks, so the object must stay at its address.
  mosq_ = mosquitto_new(nullptr, /*clean_session=*/true, this);
  if (mosq_ == nullptr) throw MqttError("the MQTT client cannot be made: " + Reason(MOSQ_ERR_ERRNO));
  // Publish is called from other threads than the one running the loop.
  mosquitto_threaded_set(mosq_, true);
  mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  // Small messages that must arrive within a show's margin: no waiting to
  // fill a segment.
  mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
  int rc = MOSQ_ERR_SUCCESS;
  if (!options_.username.empty()) {
    rc = mosquitto_username_pw_set(mosq_, options_.username.c_str(),
                                   options_.password.empty() ? nullptr : options_.password.c_str());
  }
  // The library keeps its own copy.
  std::fill(options_.password.begin(), options_.password.end(), '\0');
  options_.password.clear();
  // The will travels in the connection request, so it has to be set before the thread connects.
  if (rc == MOSQ_ERR_SUCCESS && !options_.willTopic.empty()) {
    rc = mosquitto_will_set(mosq_, options_.willTopic.c_str(), static_cast<int>(options_.willPayload.size()),
                            options_.willPayload.data(), kQos, /*retain=*/true);
  }
  if (rc == MOSQ_ERR_SUCCESS && url_.tls) {
    // A given file replaces the system's certificate folder rather than adding to it.
    const char* caFile = options_.caFile.empty() ? nullptr : options_.caFile.c_str();
    rc = mosquitto_tls_set(mosq_, caFile, caFile ? nullptr : "/etc/ssl/certs", nullptr, nullptr, nullptr);
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_opts_set(mosq_, /*verify the broker=*/1, nullptr, nullptr);
  }
  if (rc != MOSQ_ERR_SUCCESS) {
    // The destructor does not run when the constructor throws, so the client is freed here.
    mosquitto_destroy(mosq_);
    throw MqttError("the MQTT client cannot be set up: " + Reason(rc));
  }
  mosquitto_connect_callback_set(mosq_, &MqttClient::OnConnect);
  mosquitto_disconnect_callback_set(mosq_, &MqttClient::OnDisconnect);
  mosquitto_message_callback_set(mosq_, &MqttClient::OnMessage);
  thread_ = std::thread(&MqttClient::Loop, this);
}

MqttClient::~MqttClient() {
  {
    // Setting the flag under the mutex keeps Pause from missing the wake-up between testing the
    // flag and going to sleep.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
  mosquitto_destroy(mosq_);
}

// Without a connection the message is dropped, not queued. True means that the library took the
// message, not that the broker has it.
bool MqttClient::Publish(const std::string& topic, const std::string& payload, bool retain) {
  if (!connected_.load()) return false;
  return mosquitto_publish(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), kQos,
                           retain) == MOSQ_ERR_SUCCESS;
}

// A clean session forgets its subscriptions when the connection ends, so they must be made again
// after each connect; the `connected` callback is the place for it.
bool MqttClient::Subscribe(const std::string& pattern) {
  return mosquitto_subscribe(mosq_, nullptr, pattern.c_str(), kQos) == MOSQ_ERR_SUCCESS;
}

void MqttClient::OnConnect(mosquitto*, void* self, int rc) {
  auto* c = static_cast<MqttClient*>(self);
  if (rc != 0) {
    const std::string why = mosquitto_connack_string(rc);
    // Retries refused for the same reason are logged once; a new reason is logged again.
    if (why != c->lastRefusal_) {
      c->options_.log("mqtt: the broker at " + c->options_.url + " refused the connection (" + why + "); retrying");
    }
    c->lastRefusal_ = why;
    // Marks the outage as reported, so Lost adds no second line when the refused connection
    // closes.
    c->lostLogged_ = true;
    return;
  }
  if (!c->everConnected_) {
    c->options_.log("mqtt: connected to " + c->options_.url);
  } else if (c->lostLogged_) {
    c->options_.log("mqtt: connected again to " + c->options_.url);
  }
  c->everConnected_ = true;
  c->lostLogged_ = false;
  c->lastRefusal_.clear();
  c->pause_ = c->options_.firstPause;
  // Set before the callback runs, so that it can already publish.
  c->connected_ = true;
  if (c->options_.connected) c->options_.connected(*c);
}

// Just clears the flag; Loop sees the failure in mosquitto_loop's result and does the logging and
// waiting.
void MqttClient::OnDisconnect(mosquitto*, void* self, int) { static_cast<MqttClient*>(self)->connected_ = false; }

void MqttClient::OnMessage(mosquitto*, void* self, const mosquitto_message* m) {
  auto* c = static_cast<MqttClient*>(self);
  if (!c->options_.message || m == nullptr || m->topic == nullptr) return;
  MqttMessage message;
  message.topic = m->topic;
  message.size = m->payloadlen > 0 ? static_cast<std::size_t>(m->payloadlen) : 0;
  // A payload over the limit is left empty while `size` keeps its real length, so the callback can
  // tell it from an empty message.
  if (message.size > 0 && message.size <= c->options_.maxPayload) {
    message.payload.assign(static_cast<const char*>(m->payload), message.size);
  }
  message.retained = m->retain;
  c->options_.message(*c, message);
}

// Logs once per outage: `lostLogged_` stays set through the retries until OnConnect clears it.
void MqttClient::Lost(const std::string& why) {
  connected_ = false;
  if (lostLogged_) return;
  lostLogged_ = true;
  if (everConnected_) {
    options_.log("mqtt: lost the broker at " + options_.url + " (" + why + "); going on without it, reconnecting");
  } else {
    options_.log("mqtt: cannot reach the broker at " + options_.url + " (" + why + "); going on without it, retrying");
  }
}

// Returns false when stopping. The next pause doubles up to the limit: a first pause of 1 s and a
// longest of 5 s give waits of 1, 2, 4, 5, 5 s. OnConnect resets it.
bool MqttClient::Pause(std::chrono::milliseconds pause) {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait_for(lock, pause, [&] { return stop_.load(); });
  pause_ = std::min(pause_ * 2, options_.longestPause);
  return !stop_.load();
}

void MqttClient::Loop() {
  bool first = true;
  while (!stop_.load()) {
    if (!socketOpen_) {
      // The first call gives the library the address and keep-alive time, which a reconnect
      // reuses.
      const int rc = first ? mosquitto_connect_async(mosq_, url_.host.c_str(), url_.port, options_.keepAliveSeconds)
                           : mosquitto_reconnect_async(mosq_);
      first = false;
      if (rc != MOSQ_ERR_SUCCESS) {
        Lost(Reason(rc));
        if (!Pause(pause_)) break;
        continue;
      }
      // The attempt has merely begun; `connected_` follows when the broker accepts it in
      // OnConnect.
      socketOpen_ = true;
    }
    // The short wait also bounds how soon a stop request is noticed.
    const int rc = mosquitto_loop(mosq_, kLoopMs, 1);
    if (rc != MOSQ_ERR_SUCCESS) {
      socketOpen_ = false;
      Lost(Reason(rc));
      if (!Pause(pause_)) break;
    }
  }
  Goodbye();
}

void MqttClient::Goodbye() {
  if (!connected_.load()) return;
  // A clean disconnect makes the broker discard the will, so the farewell is published on the
  // will's topic by hand, retained so that it replaces what was kept there.
  if (!options_.willTopic.empty() && !options_.farewellPayload.empty()) {
    mosquitto_publish(mosq_, nullptr, options_.willTopic.c_str(), static_cast<int>(options_.farewellPayload.size()),
                      options_.farewellPayload.data(), kQos, /*retain=*/true);
  }
  mosquitto_disconnect(mosq_);
  // Keeps the library running to send what is queued, until it reports the connection closed or
  // after 20 waits of at most 50 ms, about a second.
  for (int i = 0; i < kGoodbyeLoops && mosquitto_loop(mosq_, kLoopMs / 2, 1) == MOSQ_ERR_SUCCESS; ++i) {
  }
  connected_ = false;
}

}  // namespace host::mqtt
