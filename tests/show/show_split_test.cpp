// A zone split over two hosts, run as real `modehost show` processes: one
// renders the whole zone, host a and host b each their share, b started
// seconds after a, a killed (SIGKILL) and started again. Every frame the
// controllers receive is told its show time, and each share's bytes must be
// the whole zone's bytes for those lights at that time (tests/support/OpcCapture.h
// tells a frame's show time from its colours).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/show/ShowTimes.h"
#include "tests/send/FakeController.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/OpcCapture.h"
#include "tests/support/TempDir.h"

namespace {

using send_test::FakeController;
using test_support::Child;
using test_support::OpcCapture;
using test_support::OpcFrame;
using test_support::OpcOutput;
using test_support::WallMs;
using test_support::TempDir;

constexpr int kFps = 40;
constexpr int kLights = 10;
constexpr int kPitch = 20;     // the strip's x of light i is i * kPitch
constexpr int kShareA = 5;     // a has lights 0-4, b lights 5-9

std::string Show(const std::string& epoch, const std::string& hosts, const std::string& outputs) {
  return R"({"fps": )" + std::to_string(kFps) + R"(, "epoch": ")" + epoch + R"(",
  "zones": [{"name": "facade", "layout": "strip:)" + std::to_string(kLights) + "@" + std::to_string(kPitch) +
         R"(", "plugin": ")" HOST_TEST_MODE R"(")" + hosts + R"(, "outputs": [)" + outputs + "]}]}";
}

TEST(SplitShow, TwoHostsStartedApartAndOneRestartedSendWhatOneWholeHostSends) {
  FakeController whole, a, b;
  ASSERT_TRUE(whole.ok() && a.ok() && b.ok());
  TempDir dir;
  // An epoch a few seconds ago keeps the show times small and readable.
  const int64_t epochMs = (WallMs() / 1000 - 5) * 1000;
  const std::string epoch = host::show::FormatInstant(epochMs);
  const test_support::GradientGrid grid{kFps, kPitch, epochMs};
  const std::string wholeShow = dir / "whole.json";
  const std::string splitShow = dir / "split.json";
  test_support::WriteFile(wholeShow, Show(epoch, "", OpcOutput(whole, "")));
  test_support::WriteFile(splitShow,
                          Show(epoch, R"(, "hosts": {"a": "0-4", "b": "5-9"})", OpcOutput(a, "a") + ", " + OpcOutput(b, "b")));
  const auto run = [&](const std::string& show, const std::string& host, const std::string& name) {
    std::vector<std::string> args = {MODEHOST, "show", show, "--on-stop", "hold"};
    if (!host.empty()) args.insert(args.end(), {"--host", host});
    return std::make_unique<Child>(args, std::vector<std::string>{}, dir / (name + ".out"), dir / (name + ".err"));
  };
  OpcCapture capture({&whole, &a, &b});
  auto wholeHost = run(wholeShow, "", "whole");
  auto hostA = run(splitShow, "a", "a");
  capture.For(std::chrono::milliseconds(1500));
  auto hostB = run(splitShow, "b", "b");
  capture.For(std::chrono::milliseconds(1000));
  hostA->Signal(SIGKILL);
  EXPECT_EQ(hostA->Wait().status, 128 + SIGKILL);
  const int64_t restartedMs = WallMs();
  auto again = run(splitShow, "a", "again");
  capture.For(std::chrono::milliseconds(1500));
  for (auto* child : {wholeHost.get(), again.get(), hostB.get()}) child->Signal(SIGTERM);
  for (auto* child : {wholeHost.get(), again.get(), hostB.get()}) {
    const test_support::RunResult r = child->Wait();
    EXPECT_EQ(r.status, 0) << r.err;
  }

  const auto wholeFrames = grid.ByShowFrame(capture.frames[0], 0);
  const auto aFrames = grid.ByShowFrame(capture.frames[1], 0);
  const auto bFrames = grid.ByShowFrame(capture.frames[2], kShareA);
  ASSERT_GT(wholeFrames.size(), 100u);
  struct Share {
    const std::map<int64_t, const OpcFrame*>& frames;
    int first;
    const char* name;
  };
  for (const Share& share : {Share{aFrames, 0, "a"}, Share{bFrames, kShareA, "b"}}) {
    std::size_t compared = 0;
    for (const auto& [k, frame] : share.frames) {
      const auto it = wholeFrames.find(k);
      if (it == wholeFrames.end()) continue;
      const std::vector<uint8_t>& all = it->second->bytes;
      ASSERT_EQ(all.size(), kLights * 3u);
      const std::vector<uint8_t> part(all.begin() + share.first * 3,
                                      all.begin() + share.first * 3 + static_cast<std::ptrdiff_t>(frame->bytes.size()));
      EXPECT_EQ(frame->bytes, part) << "host " << share.name << ", show frame " << k;
      EXPECT_EQ(frame->bytes.size(), kShareA * 3u);
      ++compared;
    }
    EXPECT_GT(compared, 40u) << "host " << share.name;
  }
  // The restarted host a: its frames come on a second connection, the first
  // within a second or two of its start (it loads everything first), and
  // from the first on each is the whole zone's.
  std::vector<const OpcFrame*> restarted;
  for (const OpcFrame& f : capture.frames[1]) {
    if (f.connection >= 2) restarted.push_back(&f);
  }
  ASSERT_FALSE(restarted.empty());
  EXPECT_LT(restarted.front()->arrivedMs - restartedMs, 2000);
  for (const OpcFrame* f : restarted) {
    const int64_t k = grid.FrameOf(*f, 0);
    const auto it = wholeFrames.find(k);
    if (it == wholeFrames.end()) continue;
    EXPECT_TRUE(std::equal(f->bytes.begin(), f->bytes.end(), it->second->bytes.begin())) << "show frame " << k;
  }
}

}  // namespace
