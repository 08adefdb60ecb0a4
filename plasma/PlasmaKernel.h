// The per-pixel arithmetic of the plasma, kept apart from the mode so that
// the scalar definition, the SIMD path, the tests and the benchmarks share
// one statement of it.
//
// A frame is computed in two stages. First the constants of one
// onFrameRange call (PlasmaFrame) are derived from the settings, the loop
// length and the times (MakePlasmaFrame). Then a sampler turns pixel
// positions into two single-precision values per pixel, the palette-index
// value and the stretched brightness, before any conversion to an integer.
// The conversions to integers (PaletteIndex, BrightnessFactor, Dim) are
// defined for every float, NaN and infinities included, so that hostile
// settings still render a frame.
//
// A built-in palette's loop table (color_palette::LoopTable) lets the last
// stage, palette and dim, run several pixels at a time as well
// (PaintFromTable): the index conversion in vector lanes, the wrap into the
// loop by an exact reciprocal (LoopModulo), the look-ups, and Dim's exact
// product of byte and factor formed in integer lanes, giving the bytes
// GetColor and Dim give.
//
// Ownership: callers own every buffer; nothing here allocates or keeps
// state.
//
// Threads: [thread-safe] every function is pure.
//
// Errors: nothing here throws.
//
// Internal to the plasma (namespace plasma_kernel): nothing here is part of
// the plug-in's interface.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "framework/Scene.h"

// Narrowing a double to a float beyond the float range gives an infinity
// on IEEE 754 targets, and the noise turns infinities into NaN; the
// conversions below rely on that.
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "the plasma's arithmetic is defined for IEEE 754 floating point");

namespace plasma_kernel {

// Everything of one onFrameRange call that does not depend on the pixel.
struct PlasmaFrame {
  double s;        // scale / 400
  double C;        // colour shift
  double D;        // 1.2 * brightness shift
  double stretch;  // 1 + fullBright + fullDark (double, left to right)
  double fullDark;
  float Lf;  // float(LoopLength())
  float Rf;  // float(roll offset)
};

// The six real-valued settings as read at the start of a call.
struct PlasmaSettings {
  double scale;
  double colorChangeRate;
  double brightnessChangeRate;
  double fullBright;
  double fullDark;
  double colorRollTime;
};

// Truncation toward zero that is defined for every input: NaN gives 0 and
// values beyond the target range saturate at its ends.
inline int32_t TruncateToInt32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483649.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

inline int64_t TruncateToInt64(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775808.0f) return std::numeric_limits<int64_t>::max();
  if (v < -9223372036854775808.0f) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// The roll period in milliseconds: 1000 x colorRollTime, truncated.
inline int32_t RollPeriod(double colorRollTime) { return TruncateToInt32(1000.0 * colorRollTime); }

// The roll offset for a frame time: (time mod P) / P x L, truncated. A
// period of zero or below (a roll time under a millisecond, or a negative
// one) means no roll: 0.
inline int32_t RollOffset(uint32_t time, int32_t period, uint32_t loopLength) {
  if (period <= 0) return 0;
  const uint32_t phase = time % static_cast<uint32_t>(period);
  return TruncateToInt32(static_cast<double>(phase) / static_cast<double>(period) *
                         static_cast<double>(loopLength));
}

// The constants of one call. The elapsed time is time - startTime modulo
// 2^32, so a time before the first frame wraps to a large elapsed time.
PlasmaFrame MakePlasmaFrame(const PlasmaSettings& settings, uint32_t loopLength, uint32_t time,
                            uint32_t startTime);

// The palette index of a sampled index value: truncated to 64 bits, then its
// low 32 bits. NaN gives 0; values beyond the 64-bit range saturate first.
inline uint32_t PaletteIndex(float indexValue) {
  return static_cast<uint32_t>(static_cast<uint64_t>(TruncateToInt64(indexValue)));
}

// The brightness factor F in 0..1 of a stretched brightness: 0 below 0, 1
// above 1, and 0 (black) for NaN. Written as two selects so that a frame
// mixing dark and bright pixels takes no unpredictable branch.
inline float BrightnessFactor(float f) {
  const float upper = f > 1.0f ? 1.0f : f;
  return upper >= 0.0f ? upper : 0.0f;
}

// The palette colour dimmed by F (0..1): each byte widened to double,
// multiplied by F and truncated.
inline RGB_t Dim(RGB_t c, float F) {
  const double f = static_cast<double>(F);
  return RGB_t{static_cast<uint8_t>(static_cast<double>(c.r) * f),
               static_cast<uint8_t>(static_cast<double>(c.g) * f),
               static_cast<uint8_t>(static_cast<double>(c.b) * f)};
}

// i mod period for every 32-bit i and period >= 1 by one multiplication in
// double. The reciprocal is rounded up by a relative 2^-42 (give or take
// 2^-52), more than the product's own rounding can take away, so the
// product never falls below i / period; and for i < 2^41 it gains less than
// 1 / period, so it never reaches the next whole number either. The
// quotient is therefore exact, and so is the remainder taken from it.
struct LoopModulo {
  double period;
  double reciprocal;
};

inline LoopModulo MakeLoopModulo(uint32_t period) {
  const double d = static_cast<double>(period);
  return LoopModulo{d, (1.0 / d) * (1.0 + 0x1p-42)};
}

inline uint32_t Remainder(const LoopModulo& m, uint32_t i) {
  const double x = static_cast<double>(i);
  const double q = std::floor(x * m.reciprocal);
  return static_cast<uint32_t>(x - q * m.period);
}

// A colour packed as r + 256 g + 65536 b, the loop tables' form.
inline RGB_t Unpack(uint32_t c) {
  return RGB_t{static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
               static_cast<uint8_t>(c >> 16)};
}

// For each of the n pixels: index[i] = Lf * (m1 + m2) * 0.5f + Rf and
// brightness[i] = f, the stretched brightness before clamping, exactly as the
// scalar definition computes them.
void SamplePixelsScalar(const PlasmaFrame& frame, const pixel* px, size_t n, float* index,
                        float* brightness);
// Same bytes, several pixels at a time, chosen at run time for the processor.
void SamplePixelsFast(const PlasmaFrame& frame, const pixel* px, size_t n, float* index,
                      float* brightness);

// The loop positions of n sampled index values in a loop of `period`
// (>= 1): Remainder(PaletteIndex(index[i])).
void LoopPositionsScalar(const float* index, size_t n, uint32_t period, uint32_t* position);
void LoopPositionsFast(const float* index, size_t n, uint32_t period, uint32_t* position);

// The palette and dim stage from a loop table (colors[period], packed): for
// each of the n pixels, px[i].color = Dim(Unpack(colors[position]),
// BrightnessFactor(brightness[i])) with the position as above. Only the
// pixels' colours are written.
void PaintFromTableScalar(const uint32_t* colors, uint32_t period, const float* index,
                          const float* brightness, size_t n, pixel* px);
void PaintFromTableFast(const uint32_t* colors, uint32_t period, const float* index,
                        const float* brightness, size_t n, pixel* px);

}  // namespace plasma_kernel
