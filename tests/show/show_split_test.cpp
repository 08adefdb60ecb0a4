// A zone split over two hosts, run as real `modehost show` processes: one
// renders the whole zone, host a and host b each their share, b started
// seconds after a, a killed (SIGKILL) and started again. Every frame the
// controllers receive is told its show time, and each share's bytes must be
// the whole zone's bytes for those lights at that time.
//
// The show time of a frame comes from its colours: the test mode's Gradient
// gives a light at x the red x + floor(time / 10) (mod 256), which names
// the frame of the 25 ms grid uniquely within 2.56 s; the frame's arrival
// on the real-time clock picks which 2.56 s. A host whose clock were off by
// more than a frame's lateness would have frames no grid time explains.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/show/ShowTimes.h"
#include "tests/send/FakeController.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace {

using send_test::FakeController;
using test_support::Child;
using test_support::TempDir;

constexpr int kFps = 40;
constexpr int64_t kFrameMs = 1000 / kFps;
constexpr int kLights = 10;
constexpr int kPitch = 20;     // the strip's x of light i is i * kPitch
constexpr int kShareA = 5;     // a has lights 0-4, b lights 5-9

int64_t WallMs() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// One frame as a controller received it.
struct Frame {
  int64_t arrivedMs;  // real-time clock
  int connection;     // the controller's count of connections so far
  std::vector<uint8_t> bytes;
};

// Polls the controllers every millisecond, stamping each new frame.
struct Capture {
  explicit Capture(std::vector<FakeController*> controllers) : controllers_(std::move(controllers)) {
    frames.resize(controllers_.size());
  }
  void For(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      for (std::size_t i = 0; i < controllers_.size(); ++i) {
        FakeController& c = *controllers_[i];
        c.Poll();
        const int64_t now = WallMs();
        for (const send_test::OpcMessage& m : c.messages) frames[i].push_back({now, c.accepted(), m.data});
        c.messages.clear();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  std::vector<std::vector<Frame>> frames;

 private:
  std::vector<FakeController*> controllers_;
};

// The grid frame a frame shows: the one whose time gives its first light's
// red, among those due from 40 frames before its arrival to 2 after (a
// frame is sent at its due time; the window allows a second of lateness).
// -1 when no grid time explains it.
int64_t FrameOf(const Frame& f, int firstLight, int64_t epochMs) {
  if (f.bytes.size() < 3) return -1;
  const unsigned shift = static_cast<uint8_t>(f.bytes[0] - firstLight * kPitch);
  const int64_t arrived = (f.arrivedMs - epochMs) / kFrameMs;
  for (int64_t k = arrived + 2; k >= arrived - 40; --k) {
    if (static_cast<uint8_t>(k * kFrameMs / 10) == shift) return k;
  }
  return -1;
}

std::map<int64_t, const Frame*> ByShowFrame(const std::vector<Frame>& frames, int firstLight, int64_t epochMs) {
  std::map<int64_t, const Frame*> out;
  for (const Frame& f : frames) {
    const int64_t k = FrameOf(f, firstLight, epochMs);
    EXPECT_GE(k, 0) << "a frame arrived at " << f.arrivedMs << " that no show time explains";
    if (k >= 0) out[k] = &f;
  }
  return out;
}

std::string Show(const std::string& epoch, const std::string& hosts, const std::string& outputs) {
  return R"({"fps": )" + std::to_string(kFps) + R"(, "epoch": ")" + epoch + R"(",
  "zones": [{"name": "facade", "layout": "strip:)" + std::to_string(kLights) + "@" + std::to_string(kPitch) +
         R"(", "plugin": ")" HOST_TEST_MODE R"(")" + hosts + R"(, "outputs": [)" + outputs + "]}]}";
}

std::string Opc(const FakeController& c, const std::string& host) {
  return R"({"opc": "127.0.0.1:)" + std::to_string(c.port()) + R"(/1")" +
         (host.empty() ? "" : R"(, "host": ")" + host + "\"") + "}";
}

TEST(SplitShow, TwoHostsStartedApartAndOneRestartedSendWhatOneWholeHostSends) {
  FakeController whole, a, b;
  ASSERT_TRUE(whole.ok() && a.ok() && b.ok());
  TempDir dir;
  // An epoch a few seconds ago keeps the show times small and readable.
  const int64_t epochMs = (WallMs() / 1000 - 5) * 1000;
  const std::string epoch = host::show::FormatInstant(epochMs);
  const std::string wholeShow = dir / "whole.json";
  const std::string splitShow = dir / "split.json";
  test_support::WriteFile(wholeShow, Show(epoch, "", Opc(whole, "")));
  test_support::WriteFile(splitShow,
                          Show(epoch, R"(, "hosts": {"a": "0-4", "b": "5-9"})", Opc(a, "a") + ", " + Opc(b, "b")));
  const auto run = [&](const std::string& show, const std::string& host, const std::string& name) {
    std::vector<std::string> args = {MODEHOST, "show", show, "--on-stop", "hold"};
    if (!host.empty()) args.insert(args.end(), {"--host", host});
    return std::make_unique<Child>(args, std::vector<std::string>{}, dir / (name + ".out"), dir / (name + ".err"));
  };
  Capture capture({&whole, &a, &b});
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

  const auto wholeFrames = ByShowFrame(capture.frames[0], 0, epochMs);
  const auto aFrames = ByShowFrame(capture.frames[1], 0, epochMs);
  const auto bFrames = ByShowFrame(capture.frames[2], kShareA, epochMs);
  ASSERT_GT(wholeFrames.size(), 100u);
  struct Share {
    const std::map<int64_t, const Frame*>& frames;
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
  std::vector<const Frame*> restarted;
  for (const Frame& f : capture.frames[1]) {
    if (f.connection >= 2) restarted.push_back(&f);
  }
  ASSERT_FALSE(restarted.empty());
  EXPECT_LT(restarted.front()->arrivedMs - restartedMs, 2000);
  for (const Frame* f : restarted) {
    const int64_t k = FrameOf(*f, 0, epochMs);
    const auto it = wholeFrames.find(k);
    if (it == wholeFrames.end()) continue;
    EXPECT_TRUE(std::equal(f->bytes.begin(), f->bytes.end(), it->second->bytes.begin())) << "show frame " << k;
  }
}

}  // namespace
