// One show on three `modehost show` processes, each its own host, steered
// through a real broker (tests/support/MqttShowHosts.h): a change published
// once, as mosquitto_pub sends it, lands on the same show frame in every
// process; the broker stopped and started stops no process, and a host
// killed after a change comes back with the retained state, also that of a
// split zone the leader has no share of.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/MqttShowHosts.h"

namespace {

using nlohmann::json;
using test_support::MqttShowHosts;
using test_support::OpcFrame;
using test_support::TestMqtt;
using test_support::WallMs;
using namespace std::chrono_literals;

using Feeds = MqttShowHosts;

std::string FeedName(std::size_t feed) {
  return std::string("host ") + Feeds::kFeeds[feed].host + ", zone " + Feeds::kFeeds[feed].zone;
}

// The show time each zone's change was stamped with, from what was heard
// on ZONE/apply; every stamp of a zone, so a change stamped twice shows.
std::map<std::string, std::vector<int64_t>> Stamps(TestMqtt& tester, const std::string& prefix, int64_t sinceMs) {
  std::map<std::string, std::vector<int64_t>> stamps;
  for (const auto& m : tester.Heard()) {
    for (const char* zone : {"door", "facade"}) {
      if (m.topic != prefix + "/" + zone + "/apply") continue;
      const int64_t at = json::parse(m.payload).at("at").get<int64_t>();
      if (at >= sinceMs) stamps[zone].push_back(at);
    }
  }
  return stamps;
}

// Publishes `count` to both zones once, without a show time, captures until
// every feed shows it, and checks that every feed changed on the first
// frame of the grid at or after its zone's stamp.
void ChangeEverywhere(MqttShowHosts& show, TestMqtt& tester, int count) {
  const int64_t sinceMs = WallMs() - show.grid().epochMs;
  for (const char* zone : {"door", "facade"}) {
    ASSERT_TRUE(tester.Publish(show.prefix() + "/" + zone + "/set",
                               R"({"settings": {"Count": )" + std::to_string(count) + "}}"));
  }
  ASSERT_TRUE(show.capture().Until([&] { return show.AllShow(count); }, 10s));
  show.capture().For(200ms);
  const auto stamps = Stamps(tester, show.prefix(), sinceMs);
  ASSERT_EQ(stamps.count("door") + stamps.count("facade"), 2u);
  const int64_t frameMs = show.grid().FrameMs();
  for (std::size_t feed = 0; feed < Feeds::kFeedCount; ++feed) {
    const std::vector<int64_t>& at = stamps.at(Feeds::kFeeds[feed].zone);
    ASSERT_EQ(at.size(), 1u) << Feeds::kFeeds[feed].zone << " was stamped more than once\n" << show.Logs();
    const int64_t due = (at[0] + frameMs - 1) / frameMs;
    EXPECT_EQ(Feeds::Landed(show.Frames(feed), count), due) << FeedName(feed);
  }
}

// Every door frame of a feed (of one connection, arrived from `fromMs` on)
// is the one host a sent for that show time; returns how many were compared.
std::size_t CompareDoor(const MqttShowHosts& show, std::size_t feed, int connection = 0, int64_t fromMs = 0) {
  const auto a = show.Frames(0);
  std::size_t compared = 0;
  for (const auto& [k, frame] : show.Frames(feed, connection)) {
    const auto it = a.find(k);
    if (frame->arrivedMs < fromMs) continue;
    if (it == a.end()) continue;
    EXPECT_EQ(frame->bytes, it->second->bytes) << FeedName(feed) << ", show frame " << k;
    ++compared;
  }
  return compared;
}

TEST(MqttHosts, AChangePublishedOnceLandsOnTheSameShowFrameInEveryProcess) {
  MqttShowHosts show;
  ASSERT_EQ(show.error(), "");
  TestMqtt tester(show.url(), {show.prefix() + "/#"});
  ASSERT_TRUE(tester.Connect());
  ASSERT_TRUE(show.StartAll());
  ChangeEverywhere(show, tester, 5);
  show.StopAll();
  for (std::size_t feed : {1, 2}) EXPECT_GT(CompareDoor(show, feed), 15u) << FeedName(feed);

  // Both states are kept, the split zone's too though the leader has no
  // share of it, with the show time they took effect.
  TestMqtt late(show.url(), {show.prefix() + "/+/state"});
  ASSERT_TRUE(late.Connect());
  const auto stamps = Stamps(tester, show.prefix(), 0);
  for (const char* zone : {"door", "facade"}) {
    SCOPED_TRACE(zone);
    const std::string topic = show.prefix() + "/" + zone + "/state";
    ASSERT_TRUE(test_support::WaitFor([&] { return !late.Last(topic).empty(); }));
    const json state = json::parse(late.Last(topic));
    EXPECT_EQ(state.at("settings"), json({{"Count", "5"}}));
    EXPECT_EQ(state.at("at"), stamps.at(zone).at(0));
  }
}

TEST(MqttHosts, WithoutTheBrokerTheProcessesGoOnAndARestartedOneTakesTheRetainedState) {
  MqttShowHosts show;
  ASSERT_EQ(show.error(), "");
  TestMqtt tester(show.url(), {show.prefix() + "/#"});
  ASSERT_TRUE(tester.Connect());
  ASSERT_TRUE(show.StartAll());
  const std::string url = show.url();

  show.broker().Stop();
  const int64_t stoppedMs = WallMs();
  show.capture().For(700ms);
  const int64_t backMs = WallMs();
  const std::size_t heard = tester.Heard().size();
  show.broker().Start();
  ASSERT_EQ(show.broker().error(), "");
  // The broker sent every host's will as it stopped, and keeps it: the
  // hosts are back once each says online again.
  ASSERT_TRUE(show.capture().Until(
      [&] {
        const auto all = tester.Heard();
        std::set<std::string> online;
        for (std::size_t i = heard; i < all.size(); ++i) {
          if (all[i].payload == "online") online.insert(all[i].topic);
        }
        return online.size() == 3;
      },
      15s));
  for (const char* host : {"a", "b", "c"}) {
    EXPECT_NE(show.Log(host, 0).find("mqtt: connected again to " + url + "\n"), std::string::npos) << host;
  }
  ChangeEverywhere(show, tester, 6);

  // Killed after the change: it comes back with the retained states, the
  // door's from the leader and the facade's from b.
  show.Process("c").Signal(SIGKILL);
  EXPECT_EQ(show.Process("c").Wait().status, 128 + SIGKILL);
  show.Start("c");
  ASSERT_TRUE(show.capture().Until(
      [&] {
        for (std::size_t feed : {2, 4}) {
          const auto& frames = show.capture().frames[feed];
          if (frames.empty() || frames.back().connection < 2) return false;
        }
        return true;
      },
      10s));
  int64_t firstMs = 0;
  for (const OpcFrame& f : show.capture().frames[2]) {
    if (f.connection == 2 && firstMs == 0) firstMs = f.arrivedMs;
  }
  show.capture().For(1500ms);
  show.StopAll();

  const std::string lost = "modehost show: mqtt: lost the broker at " + url + " (";
  for (const char* host : {"a", "b", "c"}) {
    SCOPED_TRACE(host);
    // The reason in brackets is the system's: how the client found out.
    const std::string log = show.Log(host, 0);
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = log.find(lost, at)) != std::string::npos; at += lost.size()) {
      ++lines;
      const std::string line = log.substr(at, log.find('\n', at) - at);
      const std::string end = "); going on without it, reconnecting";
      EXPECT_EQ(line.find(')', lost.size()), line.size() - end.size()) << line;
      EXPECT_EQ(line.substr(line.size() - end.size()), end) << line;
    }
    EXPECT_EQ(lines, 1u) << log;
  }
  // Frames went on all along, the broker away or not.
  for (std::size_t feed = 0; feed < Feeds::kFeedCount; ++feed) {
    std::size_t during = 0;
    int64_t gap = 0;
    const std::vector<OpcFrame>& frames = show.capture().frames[feed];
    for (std::size_t i = 1; i < frames.size(); ++i) {
      if (frames[i].arrivedMs > stoppedMs && frames[i].arrivedMs < backMs) ++during;
      if (frames[i].connection == frames[i - 1].connection) gap = std::max(gap, frames[i].arrivedMs - frames[i - 1].arrivedMs);
    }
    EXPECT_GT(during, 14u) << FeedName(feed);
    EXPECT_LT(gap, 250) << FeedName(feed);
  }
  // From a second after its first frame on, the restarted host sends what
  // the others send.
  EXPECT_GT(CompareDoor(show, 2, 2, firstMs + 1000), 10u);
  for (const auto& [k, frame] : show.Frames(4, 2)) {
    if (frame->arrivedMs >= firstMs + 1000) {
      EXPECT_EQ(Feeds::CountOf(*frame), 6) << "facade, show frame " << k;
    }
  }
}

}  // namespace
