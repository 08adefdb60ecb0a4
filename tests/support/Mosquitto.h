// A private MQTT broker for a test: Debian's mosquitto on 127.0.0.1 at a
// held port (HeldPort), anonymous, with its retained messages kept on disk
// across a Stop and a Start as a broker that restarts keeps them, and
// without Nagle's delay (set_tcp_nodelay), as docs/mqtt.md advises. Run as
// root, it drops to the `mosquitto` user as the daemon does by itself; it
// gets SIGKILL if the test process dies (PR_SET_PDEATHSIG).
//
// And a client for the test's side, on the host's own MqttClient: what it
// hears is kept, and Wait polls it.
#pragma once

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/mqtt/MqttClient.h"
#include "tests/support/HeldPort.h"
#include "tests/support/TempDir.h"

namespace test_support {

class Mosquitto {
 public:
  // `listener`: more lines for the listener (TLS files, a password file),
  // DIR standing for dir(); with "allow_anonymous false" among them, clients
  // must log in. Not `started`: the test puts those files in dir() first.
  explicit Mosquitto(std::string listener = "", bool started = true) : hold_(/*shared=*/true) {
    if (dir_.path().empty() || !hold_.ok()) {
      error_ = "no scratch directory or free port";
      return;
    }
    for (std::size_t at; (at = listener.find("DIR")) != std::string::npos;) listener.replace(at, 3, dir_.path());
    const bool anonymous = listener.find("allow_anonymous false") == std::string::npos;
    WriteFile(dir_ / "mosquitto.conf", "per_listener_settings true\nlistener " + std::to_string(hold_.port()) +
                                           " 127.0.0.1\n" + (anonymous ? "allow_anonymous true\n" : "") + listener +
                                           "\n"
                                           "persistence true\n"
                                           "persistence_location " + dir_.path() + "/\n"
                                           "log_dest stdout\n"
                                           "log_type error\nlog_type warning\nlog_type notice\n"
                                           "set_tcp_nodelay true\n");
    if (started) Start();
  }
  ~Mosquitto() { Stop(); }
  Mosquitto(const Mosquitto&) = delete;
  Mosquitto& operator=(const Mosquitto&) = delete;

  // Empty when the broker answers, else why not.
  const std::string& error() const { return error_; }
  uint16_t port() const { return hold_.port(); }
  // Where files the broker reads go (it may run as another user).
  const TempDir& dir() const { return dir_; }
  std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(port()); }

  void Start() {
    if (pid_ > 0) return;
    const std::string broker = "/usr/sbin/mosquitto";
    if (::access(broker.c_str(), X_OK) != 0) {
      error_ = "mosquitto is not installed (Debian package mosquitto)";
      return;
    }
    if (::geteuid() == 0) {
      const passwd* pw = ::getpwnam("mosquitto");
      if (pw == nullptr) {
        error_ = "running as root, but there is no user \"mosquitto\" for the broker";
        return;
      }
      ::chown(dir_.path().c_str(), pw->pw_uid, pw->pw_gid);
      for (const std::string& f : dir_.Files()) ::chown((dir_ / f).c_str(), pw->pw_uid, pw->pw_gid);
    }
    const std::string log = dir_ / "mosquitto.log";
    std::string conf = dir_ / "mosquitto.conf";
    std::vector<std::string> args = {broker, "-c", conf};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
      if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
      }
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(125);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        error_ = "mosquitto ended at start: " + ReadFile(log);
        return;
      }
      if (Listening(port())) break;
      if (std::chrono::steady_clock::now() > limit) {
        error_ = "mosquitto did not answer within 20 s: " + ReadFile(log);
        Stop();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    error_.clear();
  }

  // SIGTERM, as a service manager stops it: the retained messages are saved.
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::waitpid(pid_, &status, WNOHANG) != pid_) {
      if (std::chrono::steady_clock::now() > limit) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
  }

 private:
  HeldPort hold_;
  TempDir dir_;
  pid_t pid_ = -1;
  std::string error_;
};

// Polls `done` until it holds; false after `bound`.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  const auto limit = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class TestMqtt {
 public:
  TestMqtt(const std::string& url, std::vector<std::string> subscriptions) {
    host::mqtt::MqttClientOptions o;
    o.url = url;
    o.firstPause = std::chrono::milliseconds(100);
    o.longestPause = std::chrono::milliseconds(200);
    o.connected = [subscriptions](host::mqtt::MqttClient& c) {
      for (const std::string& s : subscriptions) c.Subscribe(s);
    };
    o.message = [this](host::mqtt::MqttClient&, const host::mqtt::MqttMessage& m) {
      std::lock_guard<std::mutex> lock(mutex_);
      heard_.push_back(m);
    };
    client_ = std::make_unique<host::mqtt::MqttClient>(std::move(o));
  }
  bool Connect() {
    return WaitFor([&] { return client_->connected(); });
  }
  bool Publish(const std::string& topic, const std::string& payload, bool retain = false) {
    return client_->Publish(topic, payload, retain);
  }
  std::vector<host::mqtt::MqttMessage> Heard() {
    std::lock_guard<std::mutex> lock(mutex_);
    return heard_;
  }
  // The last payload heard on `topic`, empty if none.
  std::string Last(const std::string& topic) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = heard_.rbegin(); it != heard_.rend(); ++it) {
      if (it->topic == topic) return it->payload;
    }
    return "";
  }

 private:
  std::mutex mutex_;
  std::vector<host::mqtt::MqttMessage> heard_;
  std::unique_ptr<host::mqtt::MqttClient> client_;  // last: it stops first
};

}  // namespace test_support
