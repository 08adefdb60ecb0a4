// Shows steered over a real broker (mosquitto on 127.0.0.1, started here):
// a change published once lands on the same frame in every show; the broker
// going away stops nothing and its retained state brings a host back in
// step; the zones appear as lights to Home Assistant; bad messages are
// refused with a reason and change nothing. Shows run on the real clock,
// each on its own thread, as they would in their own processes.
#include "host/show/ShowMqtt.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/show/Show.h"
#include "host/show/ZoneChangeJson.h"
#include "host/util/Text.h"
#include "tests/support/ExpectThrowMsg.h"
#include "tests/support/Mosquitto.h"

namespace {

using host::show::ShowPlan;
using host::show::ZonePlan;
using test_support::WaitFor;
using nlohmann::json;
namespace text = host::text;

// One frame as the test keeps it. The tests pair frames of two hosts by timeMs, the show time, and
// compare bytes, which holds red, green and blue for each pixel in turn.
struct Frame {
  uint64_t number;
  uint32_t timeMs;
  double level;
  std::vector<uint8_t> bytes;
};

// Frames as a zone's output gets them, read from the test's thread.
class Frames {
 public:
  // Called on the show's thread while the test's thread reads, so each access to frames_ takes the
  // lock.
  void Add(Frame f) {
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.push_back(std::move(f));
  }
  // Returns a copy, so the show can go on adding. A pointer into the result, such as the one
  // FirstAt returns, lives only as long as the caller keeps that copy.
  std::vector<Frame> All() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_.size();
  }
  // Gives -1 before the first frame. No level waited for here is negative, so a wait on this value
  // cannot succeed on an empty record.
  double LastLevel() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_.empty() ? -1 : frames_.back().level;
  }

 private:
  std::mutex mutex_;
  std::vector<Frame> frames_;
};

// The output a Host attaches to each zone. It does not own the Frames it fills, so these must
// outlive the show that holds the recorder.
class Recorder final : public host::send::Output {
 public:
  explicit Recorder(Frames* into) : into_(into) {}
  void Send(const host::send::OutputFrame& frame) override {
    Frame f{frame.number, frame.timeMs, frame.level, {}};
    // The frame only points to its pixels, so the colours are copied out here and nothing recorded
    // depends on that buffer later.
    for (const pixel& p : *frame.pixels) f.bytes.insert(f.bytes.end(), {p.color.r, p.color.g, p.color.b});
    into_->Add(std::move(f));
  }
  host::send::OutputStats stats() const override { return {}; }
  std::string Describe() const override { return "recorder"; }

 private:
  Frames* into_;
};

// Collects the lines of one host. The show and its MQTT link both write here, so a test can look
// for the lines of either in one place.
class Log {
 public:
  // The returned function holds a pointer to this Log, so the Log must stay in place until the
  // show and the link that use it are gone.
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
  // Counts lines, not occurrences: a line holding the part twice counts once. It searches the copy
  // from Lines(), so the lock is not held meanwhile.
  int Count(const std::string& part) {
    int n = 0;
    for (const std::string& line : Lines()) n += line.find(part) != std::string::npos;
    return n;
  }
  // The whole line must be equal, unlike Count, which is content with a part of it.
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
ShowPlan ShowOn(const std::string& url, const std::string& prefix) {
  ShowPlan plan;
  // 40 frames a second puts frames 25 ms apart. The landing check of the first test and the frame
  // counts expected while the broker is away rest on this.
  plan.fps = 40;
  plan.timezone = "UTC";
  ZonePlan wall;
  wall.name = "wall";
  wall.layout = "grid:8x4@50";
  wall.look.plugin = PLASMA_PLUGIN;
  // Two entries make 0 and 1 the valid indexes. The refusal of entry 7 quotes that range, and the
  // light's effect list must show exactly these two.
  wall.playlist.push_back({{"", "", {{"Color Roll Time", "2"}}}, 30, 0});
  wall.playlist.push_back({{"", "", {{"Color Mode", "Chasers"}}}, 30, 1});
  // The order matters: Host attaches its recorders by index, the wall at 0 and the door at 1, and
  // the tests read zones() the same way.
  plan.zones.push_back(wall);
  ZonePlan door;
  door.name = "door";
  door.layout = "strip:5@20";
  door.look.plugin = HOST_TEST_MODE;
  plan.zones.push_back(door);
  plan.mqtt = host::show::MqttPlan{url, prefix, "", "", ""};
  return plan;
}

// One host of the show: the show on the real clock on its own thread, its
// MQTT link, and the frames of its zones.
class Host {
 public:
  // Wires everything before the thread starts: the recorders must be attached and the link built
  // on the show before Run produces frames. The plan must have its mqtt part set, as it is
  // dereferenced here.
  Host(const ShowPlan& plan, const std::string& name, std::vector<std::string> hosts = {}) {
    host::show::ShowOptions options;
    options.log = log.Sink();
    // Without a fade a new brightness holds in full from one frame on, so the tests can wait for
    // an exact level and name the frame it landed on.
    options.changeFadeMs = 0;
    show_ = std::make_unique<host::show::Show>(plan, options);
    show_->zones()[0]->AddOutput(std::make_unique<Recorder>(&wall));
    show_->zones()[1]->AddOutput(std::make_unique<Recorder>(&door));
    host::show::ShowMqttOptions mqtt;
    mqtt.host = name;
    mqtt.hosts = std::move(hosts);
    mqtt.log = log.Sink();
    // Short pauses let several attempts fit into the waits below: 1.5 s with the broker stopped,
    // and 600 ms of refused logins.
    mqtt.firstPause = std::chrono::milliseconds(100);
    mqtt.longestPause = std::chrono::milliseconds(400);
    mqtt_ = std::make_unique<host::show::ShowMqtt>(*show_, *plan.mqtt, mqtt);
    // The report is written by this thread when Run returns, so it may be read only after Stop has
    // joined it.
    thread_ = std::thread([this] { report = show_->Run(stop_, reload_); });
  }
  // A std::thread destroyed while still joinable ends the program, so a test that leaves early
  // through an ASSERT relies on this call.
  ~Host() { Stop(); }

  // May be called twice, as a test's own call is followed by the destructor's: after the join the
  // thread is no longer joinable and the second call returns at once. The show's thread ends
  // before the link goes. Afterwards mqtt() must not be used, while show() can still be inspected.
  void Stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
    mqtt_.reset();
  }
  host::show::Show& show() { return *show_; }
  host::show::ShowMqtt& mqtt() { return *mqtt_; }

  // Declared ahead of show_ and mqtt_, so destroyed after them: the log sinks and the recorders
  // point to these members.
  Log log;
  Frames wall, door;
  host::show::ShowReport report;

 private:
  std::unique_ptr<host::show::Show> show_;
  std::unique_ptr<host::show::ShowMqtt> mqtt_;
  // Run watches these from the show's thread while the test's thread sets stop_. No test here asks
  // for a reload, so reload_ stays false.
  std::atomic<bool> stop_{false};
  std::atomic<bool> reload_{false};
  std::thread thread_;
};

// The process id keeps test programs running side by side apart, the random part the tests within
// one program. The slash makes the prefix two topic levels, which matters for the discovery topic
// further down.
std::string Prefix() { return "modehost/test" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()); }

// The first frame at or after which every frame has `level`.
const Frame* FirstAt(const std::vector<Frame>& frames, double level) {
  // Each frame with another level resets the find, so a level reached only for a while does not
  // count. Levels 1, 0.5, 1, 0.5, 0.5 give the fourth frame; if the last frame differs, the result
  // is null.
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

// Two shows in one process stand for two hosts. The test follows one change from its publication
// through the leader's stamp to the frame it lands on in both, then compares all frames they have
// in common.
TEST(ShowMqtt, AChangePublishedOnceLandsOnTheSameFrameInEveryShow) {
  test_support::Mosquitto broker;
  ASSERT_EQ(broker.error(), "");
  const std::string prefix = Prefix();
  ShowPlan plan = ShowOn(broker.url(), prefix);
  plan.leader = "a";
  // Subscribed to everything below the prefix before the hosts start, so the status, apply and
  // state messages checked later are all recorded.
  test_support::TestMqtt tester(broker.url(), {prefix + "/#"});
  ASSERT_TRUE(tester.Connect());
  Host a(plan, "a");
  Host b(plan, "b");
  ASSERT_TRUE(WaitFor([&] { return a.mqtt().connected() && b.mqtt().connected() && a.mqtt().leading(); }));
  EXPECT_FALSE(b.mqtt().leading());
  ASSERT_TRUE(WaitFor([&] { return tester.Last(prefix + "/b/status") == "online"; }));
  // The message carries no "at", so a host has to stamp it before any show can apply it.
  ASSERT_TRUE(tester.Publish(prefix + "/wall/set", R"({"brightness": 0.5, "settings": {"Scale": "0.5"}})"));
  ASSERT_TRUE(WaitFor([&] { return a.wall.LastLevel() == 0.5 && b.wall.LastLevel() == 0.5; }));
  // At 25 ms a frame this adds about eight frames after the change, so the comparison below also
  // covers the changed picture.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  a.Stop();
  b.Stop();

  // Stamped once, by the leader, and applied from there by both.
  int applies = 0;
  // Keeps the stamp of the last apply heard; the check for exactly one apply makes it the only
  // one.
  int64_t at = 0;
  for (const auto& m : tester.Heard()) {
    if (m.topic != prefix + "/wall/apply") continue;
    ++applies;
    at = json::parse(m.payload).at("at").get<int64_t>();
  }
  EXPECT_EQ(applies, 1);
  // These copies must stay alive to the end of the test, as landA, landB and byTime point into
  // them.
  const std::vector<Frame> fa = a.wall.All();
  const std::vector<Frame> fb = b.wall.All();
  const Frame* landA = FirstAt(fa, 0.5);
  const Frame* landB = FirstAt(fb, 0.5);
  ASSERT_TRUE(landA && landB);
  EXPECT_EQ(landA->timeMs, landB->timeMs);
  EXPECT_GE(landA->timeMs, static_cast<uint32_t>(at));
  // Together with the line above this allows exactly one frame. With frames at 1000, 1025 and
  // 1050, a stamp of 1010 must land at 1025, which lies in 1010 to 1034; landing at 1050 would be
  // a frame late.
  EXPECT_LT(landA->timeMs, static_cast<uint32_t>(at + 25));
  // Every frame both rendered is the same, before and after the change.
  std::map<uint32_t, const Frame*> byTime;
  // Paired by show time. A time that only one of the shows rendered, at the start or the end,
  // finds no partner and is skipped.
  for (const Frame& f : fb) byTime[f.timeMs] = &f;
  int common = 0;
  for (const Frame& f : fa) {
    const auto it = byTime.find(f.timeMs);
    if (it == byTime.end()) continue;
    ++common;
    EXPECT_EQ(f.bytes, it->second->bytes) << "at show time " << f.timeMs;
    EXPECT_EQ(f.level, it->second->level) << "at show time " << f.timeMs;
  }
  // Guards the loop above, which would also pass if the two shows had no frame in common.
  EXPECT_GT(common, 10);
  // The leader published the state it applied, retained, with its time.
  const json state = json::parse(tester.Last(prefix + "/wall/state"));
  EXPECT_EQ(state.at("brightness"), 0.5);
  EXPECT_EQ(state.at("settings"), json({{"Scale", "0.5"}}));
  // A frame's time has 32 bits and the state's has 64, so only the low 32 bits are compared. They
  // must equal the landing frame's time exactly.
  EXPECT_EQ(state.at("at").get<int64_t>() & 0xffffffff, landA->timeMs);
  // A clean stop says offline.
  EXPECT_EQ(tester.Last(prefix + "/a/status"), "offline");
}

// Takes the broker away under two running shows, lets one of them drift from the other meanwhile,
// and expects the retained state to bring it back once the broker returns.
TEST(ShowMqtt, WithoutTheBrokerTheShowsGoOnAndComeBackToTheRetainedState) {
  test_support::Mosquitto broker;
  ASSERT_EQ(broker.error(), "");
  const std::string prefix = Prefix();
  ShowPlan plan = ShowOn(broker.url(), prefix);
  plan.leader = "a";
  Host a(plan, "a");
  Host b(plan, "b");
  test_support::TestMqtt tester(broker.url(), {});
  ASSERT_TRUE(tester.Connect());
  ASSERT_TRUE(WaitFor([&] { return a.mqtt().leading() && b.mqtt().connected(); }));
  // Connected, b may not have subscribed yet; once it heard a's status it has.
  ASSERT_TRUE(WaitFor([&] { return b.log.Has("mqtt: \"a\" stamps the changes that come without a show time"); }));
  ASSERT_TRUE(tester.Publish(prefix + "/door/set", R"({"brightness": 0.5})"));
  ASSERT_TRUE(WaitFor([&] { return a.door.LastLevel() == 0.5 && b.door.LastLevel() == 0.5; }));

  broker.Stop();
  // Both hosts must have noticed the loss first, so that the frames counted next were all rendered
  // without a broker.
  ASSERT_TRUE(WaitFor([&] { return !a.mqtt().connected() && !b.mqtt().connected(); }));
  // Several reconnects fail meanwhile; the frames go on.
  const std::size_t before = b.door.Count();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // 1.5 s at 40 frames a second is about 60 frames; asking for more than 40 leaves room for a busy
  // machine.
  EXPECT_GT(b.door.Count(), before + 40);
  // A change made on one host alone (its studio, say) while the broker is away.
  host::show::ZoneChange local;
  local.brightness = 0.2;
  // Posted straight into b's inbox, so the change passes no broker and a never hears of it: b is
  // now at 0.2 and a still at 0.5.
  b.show().inbox().Post({"door", local, {}});
  ASSERT_TRUE(WaitFor([&] { return b.door.LastLevel() == 0.2; }));

  broker.Start();
  ASSERT_EQ(broker.error(), "");
  ASSERT_TRUE(WaitFor([&] { return a.mqtt().connected() && b.mqtt().connected(); }));
  // Nobody publishes anything after the restart, so b's way from 0.2 back to 0.5 can only come
  // from the state the broker kept. The check on a shows that b's local value did not spread
  // instead.
  ASSERT_TRUE(WaitFor([&] { return b.door.LastLevel() == 0.5; }));
  EXPECT_EQ(a.door.LastLevel(), 0.5);
  a.Stop();
  b.Stop();
  const std::string url = broker.url();
  // An outage may log only two lines, one for the loss and one for the return. The bare " the
  // broker at " would also match a line for each failed attempt, so a count of 1 shows those stay
  // silent. "mqtt: connected" counts 2 because "connected again" begins with it too.
  for (Host* host : {&a, &b}) {
    EXPECT_EQ(host->log.Count("mqtt: lost the broker at " + url + " ("), 1);
    EXPECT_EQ(host->log.Count("mqtt: connected again to " + url), 1);
    EXPECT_EQ(host->log.Count(" the broker at "), 1);
    EXPECT_EQ(host->log.Count("mqtt: connected"), 2);
  }
}

// What Home Assistant's MQTT light takes in its JSON schema: every key a
// discovery document may carry here, with its type; command_topic and
// schema are required.
const std::map<std::string, json::value_t> kLightKeys = {
    {"name", json::value_t::string},        {"unique_id", json::value_t::string},
    {"schema", json::value_t::string},      {"command_topic", json::value_t::string},
    {"state_topic", json::value_t::string}, {"supported_color_modes", json::value_t::array},
    {"brightness", json::value_t::boolean}, {"brightness_scale", json::value_t::number_unsigned},
    {"effect", json::value_t::boolean},     {"effect_list", json::value_t::array},
    {"availability", json::value_t::array}, {"availability_mode", json::value_t::string},
    {"qos", json::value_t::number_unsigned}, {"device", json::value_t::object},
};
// The colour modes a light may list in supported_color_modes; a mode outside this set fails the
// test below.
const std::set<std::string> kColorModes = {"onoff", "brightness", "color_temp", "hs", "xy", "rgb", "rgbw", "rgbww", "white"};

// Checks the discovery documents in general, key by key, then the wall's in detail, and last
// drives both zones through their light topics.
TEST(ShowMqtt, EveryZoneIsALightForHomeAssistant) {
  test_support::Mosquitto broker;
  ASSERT_EQ(broker.error(), "");
  const std::string prefix = Prefix();
  const ShowPlan plan = ShowOn(broker.url(), prefix);
  test_support::TestMqtt tester(broker.url(), {"homeassistant/#", prefix + "/#"});
  ASSERT_TRUE(tester.Connect());
  Host a(plan, "a");
  // Keyed by topic, so a document published again replaces the earlier one and the size is the
  // number of lights, not of messages.
  const auto configs = [&] {
    std::map<std::string, json> docs;
    for (const auto& m : tester.Heard()) {
      if (m.topic.rfind("homeassistant/", 0) == 0) docs[m.topic] = json::parse(m.payload);
    }
    return docs;
  };
  ASSERT_TRUE(WaitFor([&] { return configs().size() == 2; }));
  const std::map<std::string, json> docs = configs();
  std::set<std::string> ids;
  for (const auto& [topic, doc] : docs) {
    SCOPED_TRACE(topic);
    // <discovery prefix>/<component>/<node id>/<object id>/config
    EXPECT_TRUE(std::regex_match(topic, std::regex("homeassistant/light/[A-Za-z0-9_-]+/[A-Za-z0-9_-]+/config")));
    ASSERT_TRUE(doc.is_object());
    EXPECT_TRUE(doc.contains("command_topic"));
    EXPECT_EQ(doc.value("schema", ""), "json");
    for (const auto& [key, value] : doc.items()) {
      const auto known = kLightKeys.find(key);
      ASSERT_NE(known, kLightKeys.end()) << key;
      // The type must match exactly. The parser stores a whole number without a minus sign as
      // unsigned, which is why the table asks for number_unsigned.
      EXPECT_EQ(value.type(), known->second) << key;
    }
    for (const json& mode : doc.at("supported_color_modes")) EXPECT_TRUE(kColorModes.count(mode.get<std::string>()));
    // insert reports false for an id already in the set, so two zones sharing a unique_id fail
    // here.
    EXPECT_TRUE(ids.insert(doc.at("unique_id").get<std::string>()).second);
    EXPECT_TRUE(doc.at("device").contains("identifiers"));
    for (const json& a : doc.at("availability")) EXPECT_TRUE(a.at("topic").is_string());
  }
  // The node id is a single topic level, so the slash in the prefix has to become an underscore:
  // modehost/test12-34 turns into modehost_test12-34.
  const json& wall = docs.at("homeassistant/light/" + std::regex_replace(prefix, std::regex("/"), "_") + "/wall/config");
  EXPECT_EQ(wall.at("effect_list"), json({"entry 1", "entry 2"}));
  EXPECT_EQ(wall.at("command_topic"), prefix + "/wall/light/set");
  EXPECT_EQ(wall.at("availability"), json::parse(R"([{"topic": ")" + prefix + R"(/a/status"}])"));

  // Its commands steer the zone, and its state follows.
  ASSERT_TRUE(tester.Publish(prefix + "/wall/light/set", R"({"state": "ON", "brightness": 51, "effect": "entry 2"})"));
  // The light's brightness runs to 255 and the zone's level to 1: 51 / 255 = 0.2.
  ASSERT_TRUE(WaitFor([&] { return a.wall.LastLevel() == 0.2; }));
  ASSERT_TRUE(WaitFor([&] { return !tester.Last(prefix + "/wall/light/state").empty(); }));
  EXPECT_EQ(tester.Last(prefix + "/wall/light/state"),
            R"({"state":"ON","color_mode":"brightness","brightness":51,"effect":"entry 2"})");
  ASSERT_TRUE(tester.Publish(prefix + "/door/light/set", R"({"state": "OFF"})"));
  ASSERT_TRUE(WaitFor([&] { return tester.Last(prefix + "/door/light/state").find("OFF") != std::string::npos; }));
  a.Stop();
  // Effects are numbered from 1 and entries from 0, so "entry 2" is index 1. The live state is
  // read after Stop, when the show's thread no longer changes it.
  EXPECT_EQ(a.show().zones()[0]->live().entry, 1);
  EXPECT_FALSE(a.show().zones()[1]->live().on);
}

// Each case must leave its reason in the log, and after all of them the zones must stand as at the
// start. A line starting "mqtt: TOPIC refused" turns the message itself down; "change refused"
// turns down a readable change that does not fit the show.
TEST(ShowMqtt, BadMessagesAreRefusedWithAReasonAndChangeNothing) {
  test_support::Mosquitto broker;
  ASSERT_EQ(broker.error(), "");
  const std::string prefix = Prefix();
  const ShowPlan plan = ShowOn(broker.url(), prefix);
  test_support::TestMqtt tester(broker.url(), {});
  ASSERT_TRUE(tester.Connect());
  Host a(plan, "a");
  ASSERT_TRUE(WaitFor([&] { return a.mqtt().leading(); }));
  const int64_t now = a.show().ShowTimeMs();
  // Two days ahead, where the limit is one day of 86400 s. Some time passes before the message is
  // judged, so the log may say 172799 instead of 172800 s; hence the expected "17... s ahead".
  const std::string farAhead = std::to_string(now + 2 * 86400000LL);
  struct Case {
    std::string topic;
    std::string payload;
    std::string logged;  // a line of the log, or its start (ending in "...")
  };
  const std::string set = prefix + "/wall/set";
  const std::vector<Case> cases = {
      {set, "{not json", "mqtt: " + set + " refused: not JSON: parse error at line 1, column 3: syntax error while parsing object key - ..."},
      {set, R"({"on": "off"})", "mqtt: " + set + " refused: on: must be true or false"},
      {set, R"({"settings": {"Scale": {"x": 1}}})",
       "mqtt: " + set + " refused: settings.Scale: must be a string, a number or true or false"},
      {set, std::string(70000, '{'), "mqtt: " + set + " refused: the message is 70000 bytes, more than the limit of 65536"},
      {prefix + "/wall/apply", R"({"on": false})",
       "mqtt: " + prefix + "/wall/apply refused: at: a stamped change must carry its show time"},
      {prefix + "/attic/set", R"({"on": false})", "change refused: no zone is called \"attic\""},
      {set, R"({"settings": {"Nonsense": "1"}})", "change refused: zone \"wall\": ..."},
      {set, R"({"settings": {"Full Dark": 9}})",
       "change refused: zone \"wall\": setting \"Full Dark\" (real, 0 to 2): 9 is out of range"},
      {set, R"({"brightness": 1.5})",
       "change refused: zone \"wall\": brightness 1.5 is out of range: it must be from 0 to 1"},
      {set, R"({"entry": 7})", "change refused: zone \"wall\": entry 7 is out of range: it must be from 0 to 1"},
      {set, R"({"on": false, "at": )" + farAhead + "}",
       "change refused: it is stamped for show time " + farAhead + ", 17... s ahead, beyond the limit of 86400 s"},
  };
  // Takes the first "..." as a gap: a log line matches when it begins with what precedes the dots
  // and ends with what follows them. If nothing follows, the beginning alone decides.
  const auto logged = [&](const std::string& line) {
    for (const std::string& l : a.log.Lines()) {
      if (l == line) return true;
      const std::size_t dots = line.find("...");
      if (dots != std::string::npos && l.rfind(line.substr(0, dots), 0) == 0 &&
          text::EndsWith(l, line.substr(dots + 3))) {
        return true;
      }
    }
    return false;
  };
  // One message at a time, each waited for, so a failure names the case that caused it. The log is
  // put together only when the expectation fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload.substr(0, 60));
    ASSERT_TRUE(tester.Publish(c.topic, c.payload));
    EXPECT_TRUE(WaitFor([&] { return logged(c.logged); }, std::chrono::seconds(5))) << c.logged << "\n" << [&] {
      std::string all;
      for (const std::string& l : a.log.Lines()) all += l + "\n";
      return all;
    }();
  }
  // Time for about four more frames, in which a change wrongly accepted from the last message
  // would still show.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  a.Stop();
  EXPECT_EQ(a.report.changes, 0u);
  for (const auto& zone : a.show().zones()) {
    const host::show::ZoneLive& live = zone->live();
    EXPECT_TRUE(live.on && live.brightness == 1 && live.settings.empty() && !live.entry && !live.preset);
  }
  for (const Frame& f : a.wall.All()) EXPECT_EQ(f.level, 1.0);
}

// No leader is named in the plan, so the order of the host list decides: a stamps while it is
// online, then b, and a again once it is back.
TEST(ShowMqtt, WhileTheLeaderIsOfflineTheNextHostStamps) {
  test_support::Mosquitto broker;
  ASSERT_EQ(broker.error(), "");
  const std::string prefix = Prefix();
  const ShowPlan plan = ShowOn(broker.url(), prefix);
  test_support::TestMqtt tester(broker.url(), {prefix + "/+/apply"});
  ASSERT_TRUE(tester.Connect());
  // Held by pointer so that a can be stopped and later replaced by a new host of the same name.
  auto a = std::make_unique<Host>(plan, "a", std::vector<std::string>{"a", "b"});
  Host b(plan, "b", {"a", "b"});
  ASSERT_TRUE(WaitFor([&] { return a->mqtt().leading() && b.mqtt().connected(); }));
  ASSERT_TRUE(WaitFor([&] { return b.log.Has("mqtt: \"a\" stamps the changes that come without a show time"); }));
  EXPECT_FALSE(b.mqtt().leading());
  ASSERT_TRUE(WaitFor([&] { return b.door.Count() > 0; }));
  const std::vector<Frame> lit = b.door.All();
  // The door has to be lit at first, or the all-black frames expected at the end would prove
  // nothing.
  ASSERT_FALSE(std::all_of(lit[0].bytes.begin(), lit[0].bytes.end(), [](uint8_t v) { return v == 0; }));
  a->Stop();  // says offline
  ASSERT_TRUE(WaitFor([&] { return b.mqtt().leading(); }));
  EXPECT_TRUE(b.log.Has("mqtt: \"b\" (this host) stamps the changes that come without a show time"));
  ASSERT_TRUE(tester.Publish(prefix + "/door/set", R"({"on": false})"));
  ASSERT_TRUE(WaitFor([&] { return b.log.Has("zone \"door\": switched off"); }));
  // Adds up a comparison, 1 for each apply on the door's topic. Exactly one means that b stamped
  // the change and no one stamped it again.
  int applies = 0;
  for (const auto& m : tester.Heard()) applies += m.topic == prefix + "/door/apply";
  EXPECT_EQ(applies, 1);
  // The first comes back: it leads again.
  a = std::make_unique<Host>(plan, "a", std::vector<std::string>{"a", "b"});
  // Both conditions must hold at once: if a and b both led, a change without a show time would be
  // stamped twice.
  ASSERT_TRUE(WaitFor([&] { return a->mqtt().leading() && !b.mqtt().leading(); }));
  // And it took the state the other applied meanwhile.
  // (Before its first frame, most likely: then its door never lights.)
  ASSERT_TRUE(WaitFor([&] {
    // Only the latest frame has to be black, so a frame lit before the retained state arrived does
    // no harm.
    const std::vector<Frame> frames = a->door.All();
    return !frames.empty() && std::all_of(frames.back().bytes.begin(), frames.back().bytes.end(), [](uint8_t v) { return v == 0; });
  }));
}

// Runs a command of the test's own making; true when it exits with 0.
bool RunCommand(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// One host logs in with the right password and one with a wrong one; then a password file that
// does not exist must already fail when the link is built.
TEST(ShowMqtt, LogsInWithThePasswordFromItsFileAndNeverLogsIt) {
  // Not started yet, as the password file named here is only created by the command below.
  test_support::Mosquitto broker("allow_anonymous false\npassword_file DIR/passwd", /*started=*/false);
  const std::string password = "s3cret-Pa55";
  ASSERT_TRUE(RunCommand("mosquitto_passwd -c -b " + broker.dir() / "passwd" + " facade " + password));
  broker.Start();
  ASSERT_EQ(broker.error(), "");
  test_support::TempDir secrets;
  // The file ends in a newline, as an editor would leave it. The login succeeds only if that
  // newline is not taken as part of the password.
  test_support::WriteFile(secrets / "password", password + "\n");
  test_support::WriteFile(secrets / "wrong", "not-" + password + "\n");
  const std::string prefix = Prefix();
  ShowPlan plan = ShowOn(broker.url(), prefix);
  plan.mqtt->username = "facade";
  plan.mqtt->passwordFile = secrets / "password";
  Host a(plan, "a");
  ShowPlan wrong = plan;
  wrong.mqtt->passwordFile = secrets / "wrong";
  Host c(wrong, "c");
  ASSERT_TRUE(WaitFor([&] { return a.mqtt().connected(); }));
  // Ends at the open bracket, leaving out the reason that follows it.
  const std::string refused = "mqtt: the broker at " + broker.url() + " refused the connection (";
  ASSERT_TRUE(WaitFor([&] { return c.log.Count(refused) > 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));  // several attempts more
  EXPECT_FALSE(c.mqtt().connected());
  // The attempts go on but the refusal is logged only once, so a wrong password does not fill the
  // log.
  EXPECT_EQ(c.log.Count(refused), 1);
  // The wrong password contains the right one, so this single search covers both hosts' passwords.
  for (Host* h : {&a, &c}) EXPECT_EQ(h->log.Count(password), 0);

  ShowPlan missing = plan;
  missing.mqtt->passwordFile = secrets / "none";
  host::show::Show show(missing, {});
  EXPECT_THROW_MSG(host::show::ShowMqtt(show, *missing.mqtt, {}), host::mqtt::MqttError,
                   "mqtt.password_file: \"" + secrets / "none" + "\" cannot be read");
}

// Makes an authority of its own and a broker certificate signed by it, then connects once with
// that authority given and once without.
TEST(ShowMqtt, TalksTlsToABrokerItsAuthorityVouchesFor) {
  test_support::Mosquitto broker("cafile DIR/ca.crt\ncertfile DIR/server.crt\nkeyfile DIR/server.key", /*started=*/false);
  const std::string d = broker.dir().path();
  test_support::WriteFile(d + "/san.ext", "subjectAltName=IP:127.0.0.1\n");
  // The option -nodes leaves the keys without a passphrase, so the broker can load them with
  // nobody there to type one.
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  ASSERT_TRUE(RunCommand("openssl req -x509" + ec + " -keyout " + d + "/ca.key -out " + d + "/ca.crt -days 2 -subj /CN=test-ca"));
  ASSERT_TRUE(RunCommand("openssl req" + ec + " -keyout " + d + "/server.key -out " + d + "/server.csr -subj /CN=127.0.0.1"));
  // The extension file is given at signing because the request made above does not contain the
  // address entry.
  ASSERT_TRUE(RunCommand("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.crt -CAkey " + d +
                  "/ca.key -CAcreateserial -out " + d + "/server.crt -days 2 -extfile " + d + "/san.ext"));
  broker.Start();
  ASSERT_EQ(broker.error(), "");
  // Built by hand because the scheme must be mqtts for the hosts to speak TLS.
  const std::string url = "mqtts://127.0.0.1:" + std::to_string(broker.port());
  ShowPlan plan = ShowOn(url, Prefix());
  plan.mqtt->caFile = d + "/ca.crt";
  Host a(plan, "a");
  ASSERT_TRUE(WaitFor([&] { return a.mqtt().connected(); }));
  // The system's authorities do not know this broker: no connection.
  ShowPlan untrusted = plan;
  // All else stays the same as for a, so the missing authority is the only possible cause of the
  // failure.
  untrusted.mqtt->caFile.clear();
  Host c(untrusted, "c");
  ASSERT_TRUE(WaitFor([&] { return c.log.Count("mqtt: cannot reach the broker at " + url + " (") == 1; }));
  EXPECT_FALSE(c.mqtt().connected());
}

// Covers the default ports, 1883 for mqtt and 8883 for mqtts, the brackets of an IPv6 address,
// which are not part of the host, and the exact message for each kind of mistake.
TEST(MqttUrl, ReadsTheBrokersAddressOrSaysWhatIsWrong) {
  const host::mqtt::MqttUrl plain = host::mqtt::ParseMqttUrl("mqtt://broker.local");
  EXPECT_FALSE(plain.tls);
  EXPECT_EQ(plain.host, "broker.local");
  EXPECT_EQ(plain.port, 1883);
  const host::mqtt::MqttUrl tls = host::mqtt::ParseMqttUrl("mqtts://[::1]:18883");
  EXPECT_TRUE(tls.tls);
  EXPECT_EQ(tls.host, "::1");
  EXPECT_EQ(tls.port, 18883);
  EXPECT_EQ(host::mqtt::ParseMqttUrl("mqtts://10.0.0.2").port, 8883);
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"tcp://broker:1883", "\"tcp://broker:1883\" is not a broker's address: it must be mqtt://HOST:PORT or mqtts://HOST:PORT"},
      {"mqtt://broker:0", "\"mqtt://broker:0\": the port must be a number from 1 to 65535"},
      {"mqtt://broker:99999", "\"mqtt://broker:99999\": the port must be a number from 1 to 65535"},
      {"mqtt://broker:x", "\"mqtt://broker:x\": the port must be a number from 1 to 65535"},
      {"mqtt://:1883", "\"mqtt://:1883\": no host name, or one with a path, a user or a space in it"},
      {"mqtt://user@broker", "\"mqtt://user@broker\": no host name, or one with a path, a user or a space in it"},
      {"mqtt://[::1", "\"mqtt://[::1\": an IPv6 address lacks its closing ]"},
  };
  // The whole message is compared, as it is what a user sees for a mistyped address, and it quotes
  // that address.
  for (const auto& [url, error] : bad) EXPECT_THROW_MSG(host::mqtt::ParseMqttUrl(url), host::mqtt::MqttError, error);
}

}  // namespace
