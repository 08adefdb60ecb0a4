// The frame stream: what the browser receives is what the mode rendered,
// byte for byte; a change over HTTP lands between two frames; a client that
// stops reading costs neither frames nor memory.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "tests/serve/StudioClient.h"
#include "tests/serve/StudioFixture.h"

namespace serve_test {
namespace {

TEST(Stream, FramesAreTheModesOwnBytes) {
  LiveStudio studio(On("strip:40@3"));
  Reference reference("strip:40@3");
  StreamReader reader(studio.port());
  ASSERT_TRUE(reader.open());
  uint64_t last = 0;
  int frames = 0;
  while (frames < 30) {
    const StreamReader::Message m = reader.Next();
    ASSERT_FALSE(m.bytes.empty());
    if (!m.binary) continue;
    StreamFrame frame;
    ASSERT_TRUE(ParseFrame(m.bytes, frame));
    ASSERT_EQ(frame.lights, 40u);
    if (frames > 0) {
      EXPECT_GT(frame.number, last);
    }
    last = frame.number;
    EXPECT_EQ(frame.rgb, reference.Render(frame.timeMs)) << "frame " << frame.number;
    ++frames;
  }
}

TEST(Stream, SendsStatsOnceASecondOfFrames) {
  LiveStudio studio;
  StreamReader reader(studio.port());
  for (int i = 0; i < 100000; ++i) {
    const StreamReader::Message m = reader.Next();
    ASSERT_FALSE(m.bytes.empty());
    if (m.binary) continue;
    const nlohmann::json stats = nlohmann::json::parse(m.bytes);
    EXPECT_EQ(stats["type"], "stats");
    EXPECT_NEAR(stats["fps"].get<double>(), 60.0, 0.5);  // the stepped clock keeps the pace exactly
    EXPECT_EQ(stats["dropped"], 0);
    EXPECT_GE(stats["p99_ms"].get<double>(), stats["median_ms"].get<double>());
    EXPECT_EQ(stats["viewers"], 1);
    return;
  }
  FAIL() << "no stats";
}

TEST(Stream, ASettingChangedOverHttpReachesTheNextFrameWhole) {
  LiveStudio studio(On("grid:16x8@7"));
  Reference reference("grid:16x8@7");
  StreamReader reader(studio.port());
  ASSERT_TRUE(reader.open());
  const HttpReply changed = Post(studio.port(), "/api/settings", R"({"Count": "7", "Speed": "2.5"})");
  ASSERT_EQ(changed.status, 200);
  const uint64_t first = nlohmann::json::parse(changed.body)["next_frame"].get<uint64_t>();
  int before = 0, after = 0;
  while (after < 10) {
    const StreamReader::Message m = reader.Next();
    ASSERT_FALSE(m.bytes.empty());
    if (!m.binary) continue;
    StreamFrame frame;
    ASSERT_TRUE(ParseFrame(m.bytes, frame));
    const bool changedFrame = frame.number >= first;
    reference.Set("Count", changedFrame ? "7" : "3");
    reference.Set("Speed", changedFrame ? "2.5" : "1");
    EXPECT_EQ(frame.rgb, reference.Render(frame.timeMs)) << "frame " << frame.number << ", change before " << first;
    (changedFrame ? after : before)++;
  }
  SUCCEED() << before << " frames before the change seen";
}

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

TEST(Stream, AClientThatStopsReadingCostsNoFramesNorMemory) {
  StudioRun run;
  run.layout = "grid:200x100@10";  // 60 kB a frame
  run.seconds = 30;                // 1800 frames of the stepped clock
  run.limits.viewerStall = std::chrono::minutes(10);  // stalled for the whole run, not let go
  const long before = ResidentKiB();
  LiveStudio studio(run);
  // Upgrades, then never reads again.
  asio::io_context io;
  beast::websocket::stream<tcp::socket> stalled(io);
  beast::get_lowest_layer(stalled) = Connect(io, studio.port());
  stalled.handshake(HostOf(studio.port()), "/api/frames");
  ASSERT_TRUE(Eventually([&] { return studio.finished(); }));
  studio.Stop();
  EXPECT_EQ(studio.report().frames, 1800u);
  EXPECT_EQ(studio.report().dropped, 0u);
  const host::send::OutputStats stream = studio.outputs().front()->stats();
  EXPECT_GT(stream.skipped, 1000u);  // the stalled client's, replaced by newer ones
  // 1800 frames queued would be 108 MB.
  EXPECT_LT(ResidentKiB() - before, 40 * 1024);
}

}  // namespace
}  // namespace serve_test
