// Frames of `modehost show` processes as stand-in controllers on 127.0.0.1
// receive them (tests/send/FakeController.h), each stamped with its arrival
// on the real-time clock, and the show frame each one shows.
//
// The show time of a frame comes from its colours: the test mode's Gradient
// (Speed 1) gives a light at x the red x + floor(time / 10) (mod 256), which
// names the frame of a 25 ms grid uniquely within 2.56 s; the frame's
// arrival on the real-time clock picks which 2.56 s. A host whose clock were
// off by more than a frame's lateness would have frames no grid time
// explains.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/send/FakeController.h"

namespace test_support {

inline int64_t WallMs() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// One frame as a controller received it.
struct OpcFrame {
  int64_t arrivedMs;  // real-time clock
  int connection;     // the controller's count of connections so far
  std::vector<uint8_t> bytes;
};

// A show file's output to the controller, sent by `host` alone unless empty.
inline std::string OpcOutput(const send_test::FakeController& c, const std::string& host) {
  return R"({"opc": "127.0.0.1:)" + std::to_string(c.port()) + R"(/1")" +
         (host.empty() ? "" : R"(, "host": ")" + host + "\"") + "}";
}

// Polls the controllers every millisecond, stamping each new frame.
class OpcCapture {
 public:
  explicit OpcCapture(std::vector<send_test::FakeController*> controllers) : controllers_(std::move(controllers)) {
    frames.resize(controllers_.size());
  }
  void For(std::chrono::milliseconds span) {
    Until([] { return false; }, span);
  }
  // Captures until `done` holds; false when `bound` passed first.
  bool Until(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
      for (std::size_t i = 0; i < controllers_.size(); ++i) {
        send_test::FakeController& c = *controllers_[i];
        c.Poll();
        const int64_t now = WallMs();
        for (const send_test::OpcMessage& m : c.messages) frames[i].push_back({now, c.accepted(), m.data});
        c.messages.clear();
      }
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  std::vector<std::vector<OpcFrame>> frames;  // by controller, in arrival order

 private:
  std::vector<send_test::FakeController*> controllers_;
};

// The show grid of the test mode's Gradient on a strip whose light i is at
// x = i * pitch, from an epoch on the real-time clock.
struct GradientGrid {
  int fps;
  int pitch;
  int64_t epochMs;

  int64_t FrameMs() const { return 1000 / fps; }

  // The grid frame a frame shows: the one whose time gives its first
  // light's red, among those due from 40 frames before its arrival to 2
  // after (a frame is sent at its due time; the window allows a second of
  // lateness). -1 when no grid time explains it.
  int64_t FrameOf(const OpcFrame& f, int firstLight) const {
    if (f.bytes.size() < 3) return -1;
    const unsigned shift = static_cast<uint8_t>(f.bytes[0] - firstLight * pitch);
    const int64_t arrived = (f.arrivedMs - epochMs) / FrameMs();
    for (int64_t k = arrived + 2; k >= arrived - 40; --k) {
      if (static_cast<uint8_t>(k * FrameMs() / 10) == shift) return k;
    }
    return -1;
  }

  // The frames by the grid frame they show, those of one `connection`
  // alone unless 0; one no grid time explains fails the test.
  std::map<int64_t, const OpcFrame*> ByShowFrame(const std::vector<OpcFrame>& frames, int firstLight,
                                                 int connection = 0) const {
    std::map<int64_t, const OpcFrame*> out;
    for (const OpcFrame& f : frames) {
      if (connection != 0 && f.connection != connection) continue;
      const int64_t k = FrameOf(f, firstLight);
      EXPECT_GE(k, 0) << "a frame arrived at " << f.arrivedMs << " that no show time explains";
      if (k >= 0) out[k] = &f;
    }
    return out;
  }
};

}  // namespace test_support
