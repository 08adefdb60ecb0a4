// PLACEHOLDER until the SIMD path lands: the fast path is the scalar path.
#include "plasma/PlasmaKernel.h"

void SamplePixelsFast(const PlasmaFrame& frame, const pixel* px, size_t n, float* index,
                      float* brightness) {
  SamplePixelsScalar(frame, px, n, index, brightness);
}
