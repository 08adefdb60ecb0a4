// The batch noise: NoiseVecQuad over blocks of four vectors, the tail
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
// loaded completely before it is stored, so that is safe. Blocks are four
// vectors, two pairs whose noises share table look-ups, all located before
// either pair's look-ups. The tail goes through zero-padded buffers (a
// harmless point) instead of reading or writing past the caller's arrays;
// it shares the loop body so the noise is expanded once.
void NoiseBatch(const float* x, const float* y, const float* z, float* out, size_t n) {
  constexpr size_t kVectors = 4;
  const hn::ScalableTag<float> df;
  const size_t lanes = hn::Lanes(df);
  const size_t block = kVectors * lanes;
  HWY_ALIGN float bx[kVectors * hn::MaxLanes(df)] = {};
  HWY_ALIGN float by[kVectors * hn::MaxLanes(df)] = {};
  HWY_ALIGN float bz[kVectors * hn::MaxLanes(df)] = {};
  HWY_ALIGN float br[kVectors * hn::MaxLanes(df)];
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
    hn::Vec<decltype(df)> vx[kVectors], vy[kVectors], vz[kVectors], r[kVectors];
    for (size_t v = 0; v < kVectors; ++v) {
      vx[v] = hn::LoadU(df, px + v * lanes);
      vy[v] = hn::LoadU(df, py + v * lanes);
      vz[v] = hn::LoadU(df, pz + v * lanes);
    }
    NoiseVecQuad(df, vx, vy, vz, r);
    for (size_t v = 0; v < kVectors; ++v) hn::StoreU(r[v], df, po + v * lanes);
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
