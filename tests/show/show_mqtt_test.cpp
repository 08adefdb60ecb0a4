// Shows steered over a real broker (mosquitto on 127.0.0.1, started here):
// a change published once lands on the same frame in every show; the broker
// going away stops nothing and its retained state brings a host back in
// step; the zones appear as lights to Home Assistant; bad messages are
// refused with a reason and change nothing. Shows run on the real clock,
// each on its own thread, as they would in their own processes.
#include "host/show/ShowMqtt.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/show/Show.h"
#include "host/show/ZoneChangeJson.h"
#include "tests/support/Mosquitto.h"

namespace {

using host::show::ShowSpec;
using host::show::ZoneSpec;
using host_test::WaitFor;
using nlohmann::json;

struct Frame {
  uint64_t number;
  uint32_t timeMs;
  double level;
  std::vector<uint8_t> bytes;
};

// Frames as a zone's output gets them, read from the test's thread.
class Frames {
 public:
  void Add(Frame f) {
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.push_back(std::move(f));
  }
  std::vector<Frame> All() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_.size();
  }
  double LastLevel() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_.empty() ? -1 : frames_.back().level;
  }

 private:
  std::mutex mutex_;
  std::vector<Frame> frames_;
};

class Recorder final : public host::send::Output {
 public:
  explicit Recorder(Frames* into) : into_(into) {}
  void Send(const host::send::OutputFrame& frame) override {
    Frame f{frame.number, frame.timeMs, frame.level, {}};
    for (const pixel& p : *frame.pixels) f.bytes.insert(f.bytes.end(), {p.color.r, p.color.g, p.color.b});
    into_->Add(std::move(f));
  }
  host::send::OutputStats stats() const override { return {}; }
  std::string Describe() const override { return "recorder"; }

 private:
  Frames* into_;
};

class Log {
 public:
  host::show::Report Sink() {
    return [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(line);
    };
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  int Count(const std::string& part) {
    int n = 0;
    for (const std::string& line : Lines()) n += line.find(part) != std::string::npos;
    return n;
  }
  bool Has(const std::string& line) {
    for (const std::string& l : Lines()) {
      if (l == line) return true;
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The plasma on a wall with a two-entry playlist, the test mode on a door.
ShowSpec Spec(const std::string& url, const std::string& prefix) {
  ShowSpec spec;
  spec.fps = 40;
  spec.timezone = "UTC";
  ZoneSpec wall;
  wall.name = "wall";
  wall.layout = "grid:8x4@50";
  wall.look.plugin = PLASMA_PLUGIN;
  wall.playlist.push_back({{"", "", {{"Color Roll Time", "2"}}}, 30, 0});
  wall.playlist.push_back({{"", "", {{"Color Mode", "Chasers"}}}, 30, 1});
  spec.zones.push_back(wall);
  ZoneSpec door;
  door.name = "door";
  door.layout = "strip:5@20";
  door.look.plugin = HOST_TEST_MODE;
  spec.zones.push_back(door);
  spec.mqtt = host::show::MqttSpec{url, prefix, "", "", ""};
  return spec;
}

// One host of the show: the show on the real clock on its own thread, its
// MQTT link, and the frames of its zones.
class Host {
 public:
  Host(const ShowSpec& spec, const std::string& name, std::vector<std::string> hosts = {}) {
    host::show::ShowOptions options;
    options.log = log.Sink();
    options.changeFadeMs = 0;
    show_ = std::make_unique<host::show::Show>(spec, options);
    show_->zones()[0]->AddOutput(std::make_unique<Recorder>(&wall));
    show_->zones()[1]->AddOutput(std::make_unique<Recorder>(&door));
    host::show::ShowMqttOptions mqtt;
    mqtt.host = name;
    mqtt.hosts = std::move(hosts);
    mqtt.log = log.Sink();
    mqtt.firstPause = std::chrono::milliseconds(100);
    mqtt.longestPause = std::chrono::milliseconds(400);
    mqtt_ = std::make_unique<host::show::ShowMqtt>(*show_, *spec.mqtt, mqtt);
    thread_ = std::thread([this] { report = show_->Run(stop_, reload_); });
  }
  ~Host() { Stop(); }

  void Stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
    mqtt_.reset();
  }
  host::show::Show& show() { return *show_; }
  host::show::ShowMqtt& mqtt() { return *mqtt_; }

  Log log;
  Frames wall, door;
  host::show::ShowReport report;

 private:
  std::unique_ptr<host::show::Show> show_;
  std::unique_ptr<host::show::ShowMqtt> mqtt_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> reload_{false};
  std::thread thread_;
};

std::string Prefix() { return "modehost/test" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()); }

// The first frame at or after which every frame has `level`.
const Frame* FirstAt(const std::vector<Frame>& frames, double level) {
  const Frame* first = nullptr;
  for (const Frame& f : frames) {
    if (f.level != level) {
      first = nullptr;
    } else if (first == nullptr) {
      first = &f;
    }
  }
  return first;
}

TEST(ShowMqtt, AChangePublishedOnceLandsOnTheSameFrameInEveryShow) {
  host_test::Mosquitto broker;
  ASSERT_EQ(broker.error(), "");
  const std::string prefix = Prefix();
  ShowSpec spec = Spec(broker.url(), prefix);
  spec.leader = "a";
  host_test::TestMqtt tester(broker.url(), {prefix + "/#"});
  ASSERT_TRUE(tester.Connect());
  Host a(spec, "a");
  Host b(spec, "b");
  ASSERT_TRUE(WaitFor([&] { return a.mqtt().connected() && b.mqtt().connected() && a.mqtt().leading(); }));
  EXPECT_FALSE(b.mqtt().leading());
  ASSERT_TRUE(WaitFor([&] { return tester.Last(prefix + "/b/status") == "online"; }));
  ASSERT_TRUE(tester.Publish(prefix + "/wall/set", R"({"brightness": 0.5, "settings": {"Scale": "0.5"}})"));
  ASSERT_TRUE(WaitFor([&] { return a.wall.LastLevel() == 0.5 && b.wall.LastLevel() == 0.5; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  a.Stop();
  b.Stop();

  // Stamped once, by the leader, and applied from there by both.
  int applies = 0;
  int64_t at = 0;
  for (const auto& m : tester.Heard()) {
    if (m.topic != prefix + "/wall/apply") continue;
    ++applies;
    at = json::parse(m.payload).at("at").get<int64_t>();
  }
  EXPECT_EQ(applies, 1);
  const std::vector<Frame> fa = a.wall.All();
  const std::vector<Frame> fb = b.wall.All();
  const Frame* landA = FirstAt(fa, 0.5);
  const Frame* landB = FirstAt(fb, 0.5);
  ASSERT_TRUE(landA && landB);
  EXPECT_EQ(landA->timeMs, landB->timeMs);
  EXPECT_GE(landA->timeMs, static_cast<uint32_t>(at));
  EXPECT_LT(landA->timeMs, static_cast<uint32_t>(at + 25));
  // Every frame both rendered is the same, before and after the change.
  std::map<uint32_t, const Frame*> byTime;
  for (const Frame& f : fb) byTime[f.timeMs] = &f;
  int common = 0;
  for (const Frame& f : fa) {
    const auto it = byTime.find(f.timeMs);
    if (it == byTime.end()) continue;
    ++common;
    EXPECT_EQ(f.bytes, it->second->bytes) << "at show time " << f.timeMs;
    EXPECT_EQ(f.level, it->second->level) << "at show time " << f.timeMs;
  }
  EXPECT_GT(common, 10);
  // The leader published the state it applied, retained, with its time.
  const json state = json::parse(tester.Last(prefix + "/wall/state"));
  EXPECT_EQ(state.at("brightness"), 0.5);
  EXPECT_EQ(state.at("settings"), json({{"Scale", "0.5"}}));
  EXPECT_EQ(state.at("at").get<int64_t>() & 0xffffffff, landA->timeMs);
  // A clean stop says offline.
  EXPECT_EQ(tester.Last(prefix + "/a/status"), "offline");
}

}  // namespace
