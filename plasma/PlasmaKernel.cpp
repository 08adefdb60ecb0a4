// The scalar definition of the plasma's per-pixel sampling. The SIMD path
// must give the same bytes, so every rounding step is written out: positions
// and shifts in double, each noise argument rounded to float when passed,
// the index value and the brightness average in float, the stretch in double
// rounded back to float at each step.
#include "plasma/PlasmaKernel.h"

#include "noise/Noise.h"

namespace plasma_kernel {

PlasmaFrame MakePlasmaFrame(const PlasmaSettings& settings, uint32_t loopLength, uint32_t time,
                            uint32_t startTime) {
  const double s = settings.scale / 400.0;
  const int32_t P = RollPeriod(settings.colorRollTime);
  const int32_t R = RollOffset(time, P, loopLength);
  const double E = static_cast<double>(static_cast<uint32_t>(time - startTime));
  const double C = (settings.colorChangeRate * (10.0 * s)) * E;
  const double B = ((10.0 * s) * settings.brightnessChangeRate) * E;

  PlasmaFrame frame;
  frame.s = s;
  frame.C = C;
  frame.D = 1.2 * B;
  frame.stretch = 1.0 + settings.fullBright + settings.fullDark;
  frame.fullDark = settings.fullDark;
  frame.Lf = static_cast<float>(loopLength);
  frame.Rf = static_cast<float>(R);
  return frame;
}

void SamplePixelsScalar(const PlasmaFrame& frame, const pixel* px, size_t n, float* index,
                        float* brightness) {
  for (size_t i = 0; i < n; ++i) {
    const double X = static_cast<double>(px[i].x) * frame.s;
    const double Y = static_cast<double>(px[i].y) * frame.s;
    const double Z = static_cast<double>(px[i].z) * frame.s;

    const float m1 =
        ofNoise(static_cast<float>(X + frame.C), static_cast<float>(Y), static_cast<float>(Z));
    const float m2 =
        ofNoise(static_cast<float>(X - frame.C), static_cast<float>(Y), static_cast<float>(Z));
    index[i] = frame.Lf * (m1 + m2) * 0.5f + frame.Rf;

    const float bx1 = static_cast<float>(X * 1.1 + frame.D);
    const float bx2 = static_cast<float>(X * 1.1 - frame.D);
    const float by = static_cast<float>(Y * 1.02);
    const float bz = static_cast<float>(Z * 0.9);
    const float w1 = ofNoise(bx1, by, bz);
    const float w2 = ofNoise(bx2, by, bz);
    const float a = (w1 + w2) * 0.5f;
    const float q = static_cast<float>(static_cast<double>(a) * frame.stretch);
    brightness[i] = static_cast<float>(static_cast<double>(q) - frame.fullDark);
  }
}

void LoopPositionsScalar(const float* index, size_t n, uint32_t period, uint32_t* position) {
  const LoopModulo m = MakeLoopModulo(period);
  for (size_t i = 0; i < n; ++i) position[i] = Remainder(m, PaletteIndex(index[i]));
}

void PaintFromTableScalar(const uint32_t* colors, uint32_t period, const float* index,
                          const float* brightness, size_t n, pixel* px) {
  const LoopModulo m = MakeLoopModulo(period);
  for (size_t i = 0; i < n; ++i) {
    const RGB_t c = Unpack(colors[Remainder(m, PaletteIndex(index[i]))]);
    px[i].color = Dim(c, BrightnessFactor(brightness[i]));
  }
}

}  // namespace plasma_kernel
