// What one output's power supply can give, and every frame cut to fit it.
//
// The model. A light draws `maIdle` even when dark, and each of its three
// channels draws up to `maPerChannel` at full (255), in proportion to its
// byte (an LED's duty). A frame whose bytes b_i go out on `lights` lights
// is estimated to draw
//     I = sum_i (b_i / 255) * maPerChannel + lights * maIdle   milliamperes,
// computed from the bytes as they go on the wire, after gamma, brightness
// and level, as Milliamps(sum of the b_i) does in floating point. It is an
// estimate: strips of one make differ, and long runs lose voltage.
//
// The rule. The budget becomes, once, a cap on the byte sum: C, the largest
// integer for which Milliamps(C) is within the budget. A frame whose byte
// sum S is at most C goes out untouched, byte for byte. A larger one is
// scaled evenly: with m = floor(C * 2^16 / S), every byte b becomes
// (b * m) >> 16. Then the new sum is at most S * m / 2^16 <= C, so the
// frame's estimate is within the budget; the scale is m / 2^16 (below 1),
// and flooring each byte costs at most one more step per channel. Integer
// arithmetic throughout, so every machine cuts a frame alike.
// A budget below the idle draw alone leaves nothing for the channels: every
// frame goes out black, and warning() says so.
//
// The figures (PowerState) cover the run and the last minute, by the frames'
// own times. Limiting begins with the first frame scaled down and ends once
// no frame was for kQuietToEnd; Apply returns one line at each of the two,
// for the log, so a frame that hovers at the budget cannot flood it.
//
// Ownership: a plain value, one per output.
// Threads: [main-thread] (the output's).
// Errors: the constructor and CheckPower throw SendError naming the value
// and the range it must be in; nothing else throws.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/run/LiveClock.h"

namespace host::send {

struct PowerSettings {
  double amps = 0;           // the supply's budget
  double maPerChannel = 20;  // one channel at full
  double maIdle = 0;         // each light, even when dark
};

inline constexpr double kMaxAmps = 100000;
inline constexpr double kMaxMilliamps = 10000;  // per channel, and idle per light

// Throws SendError unless every value is in range.
void CheckPower(const PowerSettings& settings);

// A scale as a whole percentage, rounded down so that a frame that was
// limited never reads as 100: 0.83 "83 %".
std::string ScalePercent(double scale);

struct PowerState {
  double budgetAmps = 0;
  uint64_t frames = 0;      // frames checked
  uint64_t limited = 0;     // of them, scaled down
  double lowestScale = 1;   // the lowest scale of the run (1: none limited)
  double scale = 1;         // the last frame's (1: untouched)
  double amps = 0;          // the last frame's estimate, as it went out
  double demandAmps = 0;    // the same before scaling
  double shareLastMinute = 0;  // limited frames / frames, over the last 60 s
  bool limiting = false;    // between the lines "began" and "ended"
};

// How long no frame may be scaled down before limiting counts as ended.
inline constexpr std::chrono::seconds kQuietToEnd{5};

class PowerLimit {
 public:
  PowerLimit(const PowerSettings& settings, std::size_t lights);

  // Cuts `wire` (the bytes about to go out) to the budget and counts it.
  // Returns a line for the log as limiting begins or ends.
  std::optional<std::string> Apply(std::vector<uint8_t>& wire, SteadyClock::time_point at);
  // As Apply, counting nothing: the last frame of a run.
  void Fit(std::vector<uint8_t>& wire) const;

  // The estimate, in mA, of a frame whose bytes add up to `byteSum`.
  double Milliamps(uint64_t byteSum) const;
  // C above: the largest byte sum within the budget.
  uint64_t cap() const { return cap_; }
  // Non-empty when the idle draw alone is over the budget.
  const std::string& warning() const { return warning_; }
  PowerState State() const;
  const PowerSettings& settings() const { return settings_; }

 private:
  struct Cut {
    uint32_t m;  // the scale times 2^16; 65536: untouched
    uint64_t before;
    uint64_t after;
  };
  Cut Scale(std::vector<uint8_t>& wire) const;
  void Count(const Cut& cut, SteadyClock::time_point at);

  static constexpr uint32_t kOne = 1u << 16;
  static constexpr std::size_t kWindow = 60;  // one-second buckets

  PowerSettings settings_;
  double idleMa_ = 0;
  bool starved_ = false;
  uint64_t cap_ = 0;
  std::string warning_;

  PowerState figures_;
  uint32_t lowestM_ = kOne;
  bool limiting_ = false;
  SteadyClock::time_point limitedAt_{};  // the last frame scaled down
  SteadyClock::time_point beganAt_{};
  uint32_t episodeLowestM_ = kOne;
  struct Bucket {
    int64_t second = -1;
    uint32_t frames = 0;
    uint32_t limited = 0;
  };
  std::array<Bucket, kWindow> window_{};
  int64_t lastSecond_ = 0;
};

}  // namespace host::send
