// Helpers shared by the plasma's tests: a controller that counts, zones with
// varied pixel positions, an exception-text check, and a straightforward
// per-pixel reference of a plasma frame written from the rendering rules
// independently of the mode's own code.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/Scene.h"
#include "noise/Noise.h"

#include "tests/support/CountingController.h"
#include "tests/support/ExpectThrowMsg.h"

namespace plasma_test {

using test_support::CountingController;

// n pixels spread over a few thousand units in all three axes, with
// fractional coordinates and negative ones; every 97th pixel repeats the
// position of pixel 0 so equal positions can be compared.
inline Zone MakeZone(size_t n) {
  Zone zone;
  zone.pixels.resize(n);
  for (size_t i = 0; i < n; ++i) {
    pixel& p = zone.pixels[i];
    const size_t k = (i % 97 == 0) ? 0 : i;
    p.x = static_cast<float>(static_cast<double>(k % 37) * 131.25 - 2300.5);
    p.y = static_cast<float>(static_cast<double>((k / 37) % 23) * 177.75 - 1500.0);
    p.z = static_cast<float>(static_cast<double>(k % 11) * 311.125 - 900.0);
    for (uint8_t& b : p.hostHead) b = 0xA5;
    for (uint8_t& b : p.hostTail) b = 0x5A;
    p.color = RGB_t{1, 2, 3};
  }
  return zone;
}

inline std::vector<RGB_t> Colors(const Zone& zone) {
  std::vector<RGB_t> out;
  out.reserve(zone.pixels.size());
  for (const pixel& p : zone.pixels) out.push_back(p.color);
  return out;
}

inline bool SameColors(const std::vector<RGB_t>& a, const std::vector<RGB_t>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// What one frame depends on, with the elapsed time and the roll offset given
// directly so a test states them itself.
struct ReferenceFrame {
  double scale = 0.2;
  double colorChangeRate = 0.1;
  double brightnessChangeRate = 0.1;
  double fullBright = 0.4;
  double fullDark = 0.2;
  double elapsed = 0.0;  // E, milliseconds since the first frame
  int32_t roll = 0;      // R
  uint32_t loopLength = 768;
  std::function<RGB_t(uint32_t)> palette;
};

// The two values a pixel's colour is made from, before any conversion to an
// integer: the palette-index value and the stretched brightness f.
struct ReferenceSample {
  float index;
  float brightness;
};

// One pixel, step by step. Only for settings whose values convert without
// saturation (the hostile cases have their own test).
inline ReferenceSample SampleOf(const pixel& p, const ReferenceFrame& f) {
  const double s = f.scale / 400.0;
  const double C = (f.colorChangeRate * (10.0 * s)) * f.elapsed;
  const double B = ((10.0 * s) * f.brightnessChangeRate) * f.elapsed;
  const double X = static_cast<double>(p.x) * s;
  const double Y = static_cast<double>(p.y) * s;
  const double Z = static_cast<double>(p.z) * s;

  const float m1 = ofNoise(static_cast<float>(X + C), static_cast<float>(Y), static_cast<float>(Z));
  const float m2 = ofNoise(static_cast<float>(X - C), static_cast<float>(Y), static_cast<float>(Z));
  const float v = static_cast<float>(f.loopLength) * (m1 + m2) * 0.5f + static_cast<float>(f.roll);

  const double D = 1.2 * B;
  const float w1 = ofNoise(static_cast<float>(X * 1.1 + D), static_cast<float>(Y * 1.02),
                           static_cast<float>(Z * 0.9));
  const float w2 = ofNoise(static_cast<float>(X * 1.1 - D), static_cast<float>(Y * 1.02),
                           static_cast<float>(Z * 0.9));
  const float a = (w1 + w2) * 0.5f;
  const float q = static_cast<float>(static_cast<double>(a) * (1.0 + f.fullBright + f.fullDark));
  return ReferenceSample{v, static_cast<float>(static_cast<double>(q) - f.fullDark)};
}

inline RGB_t ReferencePixel(const pixel& p, const ReferenceFrame& f) {
  const ReferenceSample sample = SampleOf(p, f);
  const RGB_t c = f.palette(static_cast<uint32_t>(static_cast<int64_t>(sample.index)));
  const float fb = sample.brightness;
  const float F = fb < 0.0f ? 0.0f : (fb > 1.0f ? 1.0f : fb);
  return RGB_t{static_cast<uint8_t>(static_cast<double>(c.r) * static_cast<double>(F)),
               static_cast<uint8_t>(static_cast<double>(c.g) * static_cast<double>(F)),
               static_cast<uint8_t>(static_cast<double>(c.b) * static_cast<double>(F))};
}

inline std::vector<RGB_t> ReferenceColors(const Zone& zone, const ReferenceFrame& f) {
  std::vector<RGB_t> out;
  out.reserve(zone.pixels.size());
  for (const pixel& p : zone.pixels) out.push_back(ReferencePixel(p, f));
  return out;
}

// The roll offset as the rule states it, for a roll time that gives a
// positive period.
inline int32_t ReferenceRoll(double colorRollTime, uint32_t time, uint32_t loopLength) {
  const int32_t P = static_cast<int32_t>(1000.0 * colorRollTime);
  if (P == 0) return 0;
  return static_cast<int32_t>(static_cast<double>(time % static_cast<uint32_t>(P)) /
                              static_cast<double>(P) * static_cast<double>(loopLength));
}

}  // namespace plasma_test
