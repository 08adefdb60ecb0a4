// PLACEHOLDER for the per-pixel sampling kernel shared by the scalar and
// the SIMD path: the frame constants, and the function that turns pixel
// positions into the single-precision palette-index value and brightness
// value, before any conversion to integers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/Scene.h"

// Everything of one onFrameRange call that does not depend on the pixel.
struct PlasmaFrame {
  double s;        // scale / 400
  double C;        // colour shift
  double D;        // 1.2 * brightness shift
  double stretch;  // 1 + fullBright + fullDark (double, left to right)
  double fullDark;
  float Lf;        // float(LoopLength())
  float Rf;        // float(roll offset)
};

// For each of the n pixels: index[i] = Lf * (m1 + m2) * 0.5f + Rf and
// brightness[i] = f, the stretched brightness before clamping, exactly as the
// scalar definition computes them.
void SamplePixelsScalar(const PlasmaFrame& frame, const pixel* px, size_t n, float* index,
                        float* brightness);
// Same bytes, several pixels at a time, chosen at run time for the processor.
void SamplePixelsFast(const PlasmaFrame& frame, const pixel* px, size_t n, float* index,
                      float* brightness);
