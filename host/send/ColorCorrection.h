// Corrections applied by the host to the colours it sends to lights, never
// inside the plug-in: the mode paints the same picture whatever the output,
// and each installation fixes its own strips.
//
//   brightness  0..1, scales the light each LED gives (its duty), so 0.5 is
//               half the light at every level
//   gamma       G > 0: level = 255 * brightness * (v / 255)^G, rounded to
//               the nearest step; 1 leaves the levels alone, about 2.2 makes
//               the steps of an LED look even to the eye
//   order       the byte order a strip expects, e.g. GRB for most WS2812
//               strips: the wire carries green, red, blue of each light
// The level of every byte comes from one 256-entry table computed once.
// A show dims an output every frame during a fade (its zone's level times
// the output's brightness), so the powers (v / 255)^G are kept and
// WithBrightness makes the table for another brightness from them, byte for
// byte what the constructor gives for it.
//
// Ownership: a ColorCorrection is a plain value.
// Threads: [thread-safe] after construction (const operations only).
// Errors: the constructor and ParseColorOrder throw SendError naming the
// value and the range it must be in.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/Scene.h"

namespace host::send {

enum class ColorOrder { kRgb, kGrb, kBgr, kRbg, kGbr, kBrg };

// "RGB", "grb", ...: the six orders, in either case.
ColorOrder ParseColorOrder(const std::string& text);
const char* ColorOrderName(ColorOrder order);

inline constexpr double kMaxGamma = 10.0;

struct CorrectionSettings {
  double brightness = 1.0;
  double gamma = 1.0;
  ColorOrder order = ColorOrder::kRgb;
};

class ColorCorrection {
 public:
  explicit ColorCorrection(const CorrectionSettings& settings = {});

  // The corrected level of one byte.
  uint8_t Level(uint8_t v) const { return table_[v]; }
  // Three bytes per light in the zone's order, each light's bytes in the
  // wire order. `out` is resized to 3 * pixels.size().
  void Apply(const std::vector<pixel>& pixels, std::vector<uint8_t>& out) const;
  // This correction at another brightness (checked as the constructor
  // does), without computing the powers again.
  ColorCorrection WithBrightness(double brightness) const;
  // True when the bytes sent are the mode's colours unchanged.
  bool IsIdentity() const { return identity_; }
  const CorrectionSettings& settings() const { return settings_; }

 private:
  void Fill();

  CorrectionSettings settings_;
  std::array<double, 256> powers_{};  // (v / 255)^G
  std::array<uint8_t, 256> table_{};
  std::array<uint8_t, 3> pick_{};  // which of r, g, b goes first, second, third
  bool identity_ = false;
};

}  // namespace host::send
