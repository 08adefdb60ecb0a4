// The batch noise: NoiseVec over whole vectors, the tail through a padded
// block, with the best instruction set chosen at run time.
#include <cstddef>

#include "noise/Noise.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "noise/NoiseBatch.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "noise/NoiseSimd-inl.h"

HWY_BEFORE_NAMESPACE();
namespace noise_simd {
namespace HWY_NAMESPACE {

// No restrict qualifiers: out may be one of the inputs. Each block is
// loaded completely before it is stored, so that is safe.
void NoiseBatch(const float* x, const float* y, const float* z, float* out, size_t n) {
  const hn::ScalableTag<float> df;
  const size_t lanes = hn::Lanes(df);
  size_t i = 0;
  for (; i + lanes <= n; i += lanes) {
    const auto r = NoiseVec(df, hn::LoadU(df, x + i), hn::LoadU(df, y + i), hn::LoadU(df, z + i));
    hn::StoreU(r, df, out + i);
  }
  if (i == n) return;
  // Pad the tail with zeros (a harmless point) instead of reading past the
  // caller's arrays.
  HWY_ALIGN float bx[hn::MaxLanes(df)] = {};
  HWY_ALIGN float by[hn::MaxLanes(df)] = {};
  HWY_ALIGN float bz[hn::MaxLanes(df)] = {};
  HWY_ALIGN float br[hn::MaxLanes(df)];
  const size_t rest = n - i;
  for (size_t k = 0; k < rest; ++k) {
    bx[k] = x[i + k];
    by[k] = y[i + k];
    bz[k] = z[i + k];
  }
  hn::Store(NoiseVec(df, hn::Load(df, bx), hn::Load(df, by), hn::Load(df, bz)), df, br);
  for (size_t k = 0; k < rest; ++k) out[i + k] = br[k];
}

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace noise_simd
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace noise_simd {
HWY_EXPORT(NoiseBatch);
}  // namespace noise_simd

void ofNoiseBatch(const float* x, const float* y, const float* z, float* out, size_t n) {
  if (n == 0) return;
  HWY_DYNAMIC_DISPATCH(noise_simd::NoiseBatch)(x, y, z, out, n);
}
#endif  // HWY_ONCE
