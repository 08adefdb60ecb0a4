// The batch noise: NoiseVecPair over pairs of whole vectors, the tail
// through a padded block, with the best instruction set chosen at run time.
#include <cstddef>

#include "noise/Noise.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "noise/NoiseBatch.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "noise/NoiseSimd-inl.h"

HWY_BEFORE_NAMESPACE();
namespace noise {
namespace HWY_NAMESPACE {

// No restrict qualifiers: out may be one of the inputs. Each block is
// loaded completely before it is stored, so that is safe. Blocks are two
// vectors, whose noises share table look-ups. The tail goes through
// zero-padded buffers (a harmless point) instead of reading or writing past
// the caller's arrays; it shares the loop body so the noise is expanded
// once.
void NoiseBatch(const float* x, const float* y, const float* z, float* out, size_t n) {
  const hn::ScalableTag<float> df;
  const size_t lanes = hn::Lanes(df);
  const size_t block = 2 * lanes;
  HWY_ALIGN float bx[2 * hn::MaxLanes(df)] = {};
  HWY_ALIGN float by[2 * hn::MaxLanes(df)] = {};
  HWY_ALIGN float bz[2 * hn::MaxLanes(df)] = {};
  HWY_ALIGN float br[2 * hn::MaxLanes(df)];
  for (size_t i = 0; i < n; i += block) {
    const size_t count = n - i < block ? n - i : block;
    const float* px = x + i;
    const float* py = y + i;
    const float* pz = z + i;
    float* po = out + i;
    if (count < block) {
      for (size_t k = 0; k < count; ++k) {
        bx[k] = px[k];
        by[k] = py[k];
        bz[k] = pz[k];
      }
      px = bx;
      py = by;
      pz = bz;
      po = br;
    }
    hn::Vec<decltype(df)> a, b;
    NoiseVecPair(df, hn::LoadU(df, px), hn::LoadU(df, py), hn::LoadU(df, pz),
                 hn::LoadU(df, px + lanes), hn::LoadU(df, py + lanes), hn::LoadU(df, pz + lanes),
                 &a, &b);
    hn::StoreU(a, df, po);
    hn::StoreU(b, df, po + lanes);
    if (count < block) {
      for (size_t k = 0; k < count; ++k) out[i + k] = br[k];
    }
  }
}

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace noise
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace noise {
HWY_EXPORT(NoiseBatch);

// Dispatches from inside the namespace: with a single target compiled in
// (e.g. -march=native), the dispatch macro names the function unqualified.
void Dispatch(const float* x, const float* y, const float* z, float* out, size_t n) {
  HWY_DYNAMIC_DISPATCH(NoiseBatch)(x, y, z, out, n);
}
}  // namespace noise

void ofNoiseBatch(const float* x, const float* y, const float* z, float* out, size_t n) {
  if (n == 0) return;
  noise::Dispatch(x, y, z, out, n);
}
#endif  // HWY_ONCE
