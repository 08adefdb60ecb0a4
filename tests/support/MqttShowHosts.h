// One show on three `modehost show` processes, each its own host, steered
// through a private broker (Mosquitto.h), every frame they send captured
// with its arrival by a stand-in controller (OpcCapture.h):
//
//   door    every host renders it whole and sends it to a controller of its own
//   facade  split: host b has lights 0-4, host c lights 5-9, the leader a none
//
// Both zones are the test mode's Gradient on a strip of 10 lights 20 apart,
// so a frame tells its show time, and its blue (10 x "Count") which change
// it shows.
//
// By default everything is on 127.0.0.1. A Network puts the broker and
// each host where it says (a network namespace of the caller's making):
// `enter` is called with "broker" or a host's name before the sockets and
// processes of that one are made, and with "" after, to come back; the
// hosts then reach the broker at `brokerUrl`, and each host's controllers
// listen on its own loopback.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/show/ShowTimes.h"
#include "tests/send/FakeController.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Mosquitto.h"
#include "tests/support/OpcCapture.h"
#include "tests/support/TempDir.h"

namespace test_support {

class MqttShowHosts {
 public:
  static constexpr int kFps = 40;
  static constexpr int kPitch = 20;

  // A zone's frames as one host sends them.
  struct Feed {
    const char* host;
    const char* zone;
    int firstLight;
  };
  static constexpr Feed kFeeds[] = {{"a", "door", 0}, {"b", "door", 0}, {"c", "door", 0},
                                    {"b", "facade", 0}, {"c", "facade", 5}};
  static constexpr std::size_t kFeedCount = sizeof kFeeds / sizeof kFeeds[0];

  struct Network {
    std::string brokerUrl;
    std::string brokerListener;  // more lines for the broker's configuration
    std::function<void(const std::string& who)> enter;
  };

  explicit MqttShowHosts(Network network = {})
      : network_(std::move(network)),
        broker_(Made<Mosquitto>("broker", network_.brokerListener)),
        url_(network_.brokerUrl.empty() ? broker_->url() : network_.brokerUrl),
        prefix_("modehost/hosts" + std::to_string(::getpid()) + "-" + std::to_string(std::rand())),
        epochMs_((WallMs() / 1000 - 5) * 1000),  // a few seconds ago: small show times
        grid_{kFps, kPitch, epochMs_},
        capture_(Controllers()) {
    std::string door, facade;
    for (std::size_t i = 0; i < kFeedCount; ++i) {
      std::string& outputs = std::string(kFeeds[i].zone) == "door" ? door : facade;
      outputs += (outputs.empty() ? "" : ", ") + OpcOutput(*controllers_[i], kFeeds[i].host);
    }
    const std::string strip = R"("layout": "strip:10@20", "plugin": ")" HOST_TEST_MODE R"(")";
    WriteFile(ShowPath(), R"({"fps": )" + std::to_string(kFps) + R"(, "epoch": ")" +
                              host::show::FormatInstant(epochMs_) + R"(", "leader": "a",
  "mqtt": {"url": ")" + url_ + R"(", "prefix": ")" + prefix_ + R"("},
  "zones": [{"name": "door", )" + strip + R"(, "outputs": [)" + door + R"(]},
            {"name": "facade", )" + strip + R"(, "hosts": {"b": "0-4", "c": "5-9"}, "outputs": [)" + facade + "]}]}");
  }

  // Empty when the broker and the controllers are up, else why not.
  std::string error() const {
    if (!broker_->error().empty()) return broker_->error();
    for (const auto& c : controllers_) {
      if (!c->ok()) return "a controller cannot listen";
    }
    return "";
  }
  Mosquitto& broker() { return *broker_; }
  // Where the hosts reach the broker.
  const std::string& url() const { return url_; }
  const std::string& prefix() const { return prefix_; }
  const GradientGrid& grid() const { return grid_; }
  OpcCapture& capture() { return capture_; }
  std::string ShowPath() const { return dir_ / "show.json"; }

  // Starts `modehost show --host HOST`; a host started again gets new log
  // files, the old ones kept (Log with `run` 0 reads the first run's).
  void Start(const std::string& host) {
    const int run = static_cast<int>(runs_[host].size());
    const std::string name = dir_ / (host + std::to_string(run));
    runs_[host].push_back(Made<Child>(
        host, std::vector<std::string>{MODEHOST, "show", ShowPath(), "--host", host, "--on-stop", "hold"},
        std::vector<std::string>{}, name + ".out", name + ".err"));
  }
  Child& Process(const std::string& host) { return *runs_.at(host).back(); }
  std::string Log(const std::string& host, std::size_t run) const { return runs_.at(host).at(run)->ErrorsSoFar(); }
  // Every run's log, for a failure's message.
  std::string Logs() const {
    std::string all;
    for (const auto& [host, runs] : runs_) {
      for (std::size_t run = 0; run < runs.size(); ++run) {
        all += "--- host " + host + ", run " + std::to_string(run + 1) + ":\n" + runs[run]->ErrorsSoFar();
      }
    }
    return all;
  }
  // Every host started, each sending, connected, and agreeing on the leader.
  bool AllReady() {
    for (const auto& [host, runs] : runs_) {
      const std::string log = runs.back()->ErrorsSoFar();
      const std::string leader = host == "a" ? "\"a\" (this host)" : "\"a\"";
      if (log.find("mqtt: connected to " + url_) == std::string::npos ||
          log.find("mqtt: " + leader + " stamps the changes that come without a show time") == std::string::npos) {
        return false;
      }
    }
    for (const auto& frames : capture_.frames) {
      if (frames.empty()) return false;
    }
    return true;
  }
  // Starts a, b and c and captures until they are ready.
  bool StartAll() {
    for (const char* host : {"a", "b", "c"}) Start(host);
    return capture_.Until([&] { return AllReady(); }, std::chrono::seconds(20));
  }
  // Stops every process still running; each must end cleanly.
  void StopAll() {
    for (auto& [host, runs] : runs_) runs.back()->Signal(SIGTERM);
    for (auto& [host, runs] : runs_) {
      const RunResult r = runs.back()->Wait();
      EXPECT_EQ(r.status, 0) << "host " << host << ": " << r.err;
    }
  }

  // The feed's frames by the show frame they show, those of its host's
  // `connection` to the controller alone unless 0.
  std::map<int64_t, const OpcFrame*> Frames(std::size_t feed, int connection = 0) const {
    return grid_.ByShowFrame(capture_.frames[feed], kFeeds[feed].firstLight, connection);
  }
  // The "Count" a frame shows.
  static int CountOf(const OpcFrame& f) { return f.bytes.size() >= 3 ? f.bytes[2] / 10 : -1; }
  // The first show frame showing `count`, when every frame before it shows
  // another and every one from it on shows it; -1 otherwise.
  static int64_t Landed(const std::map<int64_t, const OpcFrame*>& frames, int count) {
    int64_t first = -1;
    for (const auto& [k, f] : frames) {
      const bool shows = CountOf(*f) == count;
      if (first < 0 && shows) first = k;
      if (first >= 0 && !shows) return -1;
    }
    return first;
  }
  bool AllShow(int count) const {
    for (const auto& frames : capture_.frames) {
      if (frames.empty() || CountOf(frames.back()) != count) return false;
    }
    return true;
  }

 private:
  std::vector<send_test::FakeController*> Controllers() {
    std::vector<send_test::FakeController*> out;
    for (const Feed& feed : kFeeds) {
      controllers_.push_back(Made<send_test::FakeController>(feed.host));
      out.push_back(controllers_.back().get());
    }
    return out;
  }
  // A T made where `who` runs.
  template <typename T, typename... Args>
  std::unique_ptr<T> Made(const std::string& who, Args&&... args) {
    if (network_.enter) network_.enter(who);
    auto made = std::make_unique<T>(std::forward<Args>(args)...);
    if (network_.enter) network_.enter("");
    return made;
  }

  Network network_;
  std::unique_ptr<Mosquitto> broker_;
  std::string url_;
  TempDir dir_;
  std::string prefix_;
  int64_t epochMs_;
  GradientGrid grid_;
  std::vector<std::unique_ptr<send_test::FakeController>> controllers_;
  OpcCapture capture_;
  std::map<std::string, std::vector<std::unique_ptr<Child>>> runs_;  // last: they end before the rest
};

}  // namespace test_support
