// What an output to lights does to each frame before it goes out: the
// colour correction at the frame's level, then the supply's power limit.
//
// The level (OutputFrame::level, the zone's schedule times the master
// dimmer) multiplies the output's brightness: a frame at level L goes out
// exactly as with a ColorCorrection of brightness B * L. The table for a
// level is made only when the level changes (ColorCorrection::
// WithBrightness), so a steady level costs a comparison per frame. A level
// outside 0..1 is taken as the nearer end, and NaN as 0 (black).
//
// Ownership: a plain value, one per output.
// Threads: [main-thread] (the output's).
// Errors: the constructor throws SendError for power settings out of range
// (PowerLimit.h); nothing else throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/send/ColorCorrection.h"
#include "host/send/Output.h"
#include "host/send/PowerLimit.h"

namespace host::send {

class OutputCorrection {
 public:
  OutputCorrection(const ColorCorrection& correction, const std::optional<PowerSettings>& power, std::size_t lights);

  // The frame's bytes as they go out, 3 per light in wire order, counted by
  // the power limit. Returns a line for the log as limiting begins or ends.
  std::optional<std::string> Apply(const OutputFrame& frame, std::vector<uint8_t>& wire);
  // The same for the run's last frame, which no figure counts.
  void ApplyLast(const OutputFrame& frame, std::vector<uint8_t>& wire);

  // Null, and no figures, without a power limit.
  const PowerLimit* power() const { return power_ ? &*power_ : nullptr; }
  std::optional<PowerState> LimitState() const;

 private:
  const ColorCorrection& At(double level);

  ColorCorrection base_;
  ColorCorrection dimmed_;  // base_ at dimmedLevel_
  double dimmedLevel_ = 1;
  std::optional<PowerLimit> power_;
};

}  // namespace host::send
