// A connection to an MQTT broker on libmosquitto, kept up on its own
// thread: connected in the background, reconnected with a growing pause
// (1 s doubling to 30 s) whenever the broker goes away, whatever the reason,
// so the program that uses it never waits for the broker. A last will is
// left with the broker at each connection.
//
// One line is logged when the broker is lost and one when it is back, never
// one per attempt in between. The password is handed to the library and
// never logged.
//
// Ownership: owns the library's handle and the thread; the callbacks are
// the user's and must outlive the client.
// Threads: the constructor and destructor [main-thread]; Publish
// [thread-safe]; `connected` and `message` are called on the [io-thread],
// one at a time, and Subscribe is meant to be called from `connected`.
// Errors: the constructor throws MqttError for a URL it cannot use or a TLS
// setup the library refuses; nothing else throws.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

struct mosquitto;
struct mosquitto_message;

namespace host::mqtt {

class MqttClient;

class MqttError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MqttUrl {
  bool tls = false;
  std::string host;
  int port = 1883;
};

// mqtt://HOST[:PORT] (1883) or mqtts://HOST[:PORT] (8883); throws MqttError.
MqttUrl ParseMqttUrl(const std::string& url);

struct MqttMessage {
  std::string topic;
  std::string payload;  // empty when larger than MqttClientOptions::maxPayload
  std::size_t size = 0;  // the payload's size as sent
  bool retained = false;  // sent because it was retained, on subscribing
};

struct MqttClientOptions {
  std::string url;
  std::string username;  // empty: none
  std::string password;
  std::string caFile;  // mqtts: the authority to trust; empty: the system's
  std::string willTopic;  // empty: no will
  std::string willPayload;
  // Published (retained) before a clean disconnect, for what the will says
  // when the connection breaks instead.
  std::string farewellPayload;
  std::size_t maxPayload = 1 << 20;  // larger ones arrive without payload
  int keepAliveSeconds = 10;
  std::chrono::milliseconds firstPause{1000};
  std::chrono::milliseconds longestPause{30000};
  std::function<void(const std::string&)> log;
  std::function<void(MqttClient&)> connected;
  std::function<void(MqttClient&, const MqttMessage&)> message;
};

class MqttClient {
 public:
  explicit MqttClient(MqttClientOptions options);
  ~MqttClient();
  MqttClient(const MqttClient&) = delete;
  MqttClient& operator=(const MqttClient&) = delete;

  // Queues a message (QoS 1); false while not connected or refused.
  bool Publish(const std::string& topic, const std::string& payload, bool retain);
  bool Subscribe(const std::string& pattern);
  bool connected() const { return connected_.load(); }
  const std::string& url() const { return options_.url; }

 private:
  static void OnConnect(mosquitto*, void* self, int rc);
  static void OnDisconnect(mosquitto*, void* self, int rc);
  static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);
  void Loop();
  void Lost(const std::string& why);
  // Waits for `pause` or the end; false at the end.
  bool Pause(std::chrono::milliseconds pause);
  void Goodbye();

  MqttClientOptions options_;
  MqttUrl url_;
  mosquitto* mosq_ = nullptr;
  std::atomic<bool> connected_{false};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;  // guards the wait for the end of a pause
  std::condition_variable wake_;
  // [io-thread] state of the connection.
  bool everConnected_ = false;
  bool lostLogged_ = false;
  bool socketOpen_ = false;
  std::chrono::milliseconds pause_;
  std::string lastRefusal_;
  std::thread thread_;
};

}  // namespace host::mqtt
