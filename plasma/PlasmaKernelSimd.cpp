// The SIMD sampler: SamplePixelsScalar's arithmetic for a vector of pixels
// at a time, with the four noises inlined. Positions and shifts are
// computed in double lanes, half a float vector at a time, and rounded to
// float lanes for the noise, so every lane performs exactly the scalar's
// roundings in the scalar's order; no fused multiply-add anywhere. On the
// portable targets (no SIMD instructions) the scalar definition itself is
// the fastest way to the same bits and is used as it stands.
#include <cstddef>

#include "plasma/PlasmaKernel.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "plasma/PlasmaKernelSimd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "noise/NoiseSimd-inl.h"

HWY_BEFORE_NAMESPACE();
namespace plasma_simd {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128

// Emulated lanes run slower than the scalar loop itself, and compiling four
// inlined noises for them takes minutes under the sanitizers: on these
// targets the definition is the kernel.
void SamplePixels(const PlasmaFrame& frame, const pixel* px, size_t n, float* index,
                  float* brightness) {
  SamplePixelsScalar(frame, px, n, index, brightness);
}

#else

// double to float exactly as a scalar conversion rounds: to nearest, and to
// an infinity beyond the float range. x86's conversion instructions do just
// that; elsewhere each lane is converted on its own, because Highway's
// portable DemoteTo saturates at the largest float instead.
template <class DF, class VD>
HWY_INLINE hn::Vec<DF> ToFloat(DF df, VD v) {
#if HWY_ARCH_X86
  return hn::DemoteTo(df, v);
#else
  const hn::DFromV<VD> dd;
  HWY_ALIGN double wide[hn::MaxLanes(dd)];
  HWY_ALIGN float narrow[hn::MaxLanes(df)];
  hn::Store(v, dd, wide);
  for (size_t i = 0; i < hn::MaxLanes(df); ++i) narrow[i] = static_cast<float>(wide[i]);
  return hn::Load(df, narrow);
#endif
}

// The eight noise arguments of one pixel's four samples.
template <class V>
struct NoiseArgs {
  V mx1, mx2, my, mz;  // colour samples
  V bx1, bx2, by, bz;  // brightness samples
};

// The double part of one block of lanes: DH is a float tag whose lane count
// equals the double tag's.
template <class DH>
HWY_INLINE NoiseArgs<hn::Vec<DH>> PositionArgs(DH dh, const PlasmaFrame& f, hn::Vec<DH> px,
                                               hn::Vec<DH> py, hn::Vec<DH> pz) {
  const hn::Rebind<double, DH> dd;
  const auto X = hn::Mul(hn::PromoteTo(dd, px), hn::Set(dd, f.s));
  const auto Y = hn::Mul(hn::PromoteTo(dd, py), hn::Set(dd, f.s));
  const auto Z = hn::Mul(hn::PromoteTo(dd, pz), hn::Set(dd, f.s));
  const auto C = hn::Set(dd, f.C);
  const auto D = hn::Set(dd, f.D);
  const auto X11 = hn::Mul(X, hn::Set(dd, 1.1));
  NoiseArgs<hn::Vec<DH>> a;
  a.mx1 = ToFloat(dh, hn::Add(X, C));
  a.mx2 = ToFloat(dh, hn::Sub(X, C));
  a.my = ToFloat(dh, Y);
  a.mz = ToFloat(dh, Z);
  a.bx1 = ToFloat(dh, hn::Add(X11, D));
  a.bx2 = ToFloat(dh, hn::Sub(X11, D));
  a.by = ToFloat(dh, hn::Mul(Y, hn::Set(dd, 1.02)));
  a.bz = ToFloat(dh, hn::Mul(Z, hn::Set(dd, 0.9)));
  return a;
}

// float(float(double(a) * stretch) - fullDark), each step in double and
// rounded back to float as the scalar does.
template <class DH>
HWY_INLINE hn::Vec<DH> Stretch(DH dh, const PlasmaFrame& f, hn::Vec<DH> a) {
  const hn::Rebind<double, DH> dd;
  const auto q = ToFloat(dh, hn::Mul(hn::PromoteTo(dd, a), hn::Set(dd, f.stretch)));
  return ToFloat(dh, hn::Sub(hn::PromoteTo(dd, q), hn::Set(dd, f.fullDark)));
}

// A full float vector holds twice as many lanes as a double vector: work on
// its halves and join them.
template <class DF>
HWY_INLINE NoiseArgs<hn::Vec<DF>> AllArgs(DF df, const PlasmaFrame& f, hn::Vec<DF> px,
                                          hn::Vec<DF> py, hn::Vec<DF> pz) {
  const hn::Half<DF> dh;
  const auto lo = PositionArgs(dh, f, hn::LowerHalf(dh, px), hn::LowerHalf(dh, py),
                               hn::LowerHalf(dh, pz));
  const auto hi = PositionArgs(dh, f, hn::UpperHalf(dh, px), hn::UpperHalf(dh, py),
                               hn::UpperHalf(dh, pz));
  NoiseArgs<hn::Vec<DF>> a;
  a.mx1 = hn::Combine(df, hi.mx1, lo.mx1);
  a.mx2 = hn::Combine(df, hi.mx2, lo.mx2);
  a.my = hn::Combine(df, hi.my, lo.my);
  a.mz = hn::Combine(df, hi.mz, lo.mz);
  a.bx1 = hn::Combine(df, hi.bx1, lo.bx1);
  a.bx2 = hn::Combine(df, hi.bx2, lo.bx2);
  a.by = hn::Combine(df, hi.by, lo.by);
  a.bz = hn::Combine(df, hi.bz, lo.bz);
  return a;
}

template <class DF>
HWY_INLINE hn::Vec<DF> AllStretch(DF df, const PlasmaFrame& f, hn::Vec<DF> a) {
  const hn::Half<DF> dh;
  return hn::Combine(df, Stretch(dh, f, hn::UpperHalf(dh, a)),
                     Stretch(dh, f, hn::LowerHalf(dh, a)));
}

// One block of Lanes(df) pixels whose positions have been copied into
// x, y, z; results to index and brightness.
template <class DF>
HWY_INLINE void SampleBlock(DF df, const PlasmaFrame& f, const float* HWY_RESTRICT x,
                            const float* HWY_RESTRICT y, const float* HWY_RESTRICT z,
                            float* HWY_RESTRICT index, float* HWY_RESTRICT brightness) {
  namespace ns = noise::HWY_NAMESPACE;
  const auto a = AllArgs(df, f, hn::Load(df, x), hn::Load(df, y), hn::Load(df, z));
  const auto half = hn::Set(df, 0.5f);

  hn::Vec<DF> m1, m2;
  ns::NoiseVecPair(df, a.mx1, a.my, a.mz, a.mx2, a.my, a.mz, &m1, &m2);
  const auto idx = hn::Add(hn::Mul(hn::Mul(hn::Set(df, f.Lf), hn::Add(m1, m2)), half),
                           hn::Set(df, f.Rf));
  hn::StoreU(idx, df, index);

  hn::Vec<DF> w1, w2;
  ns::NoiseVecPair(df, a.bx1, a.by, a.bz, a.bx2, a.by, a.bz, &w1, &w2);
  hn::StoreU(AllStretch(df, f, hn::Mul(hn::Add(w1, w2), half)), df, brightness);
}

void SamplePixels(const PlasmaFrame& frame, const pixel* px, size_t n, float* index,
                  float* brightness) {
  const hn::ScalableTag<float> df;
  constexpr size_t kLanes = hn::MaxLanes(df);
  const size_t lanes = hn::Lanes(df);
  HWY_ALIGN float x[kLanes];
  HWY_ALIGN float y[kLanes];
  HWY_ALIGN float z[kLanes];
  HWY_ALIGN float index_tail[kLanes];
  HWY_ALIGN float brightness_tail[kLanes];
  for (size_t i = 0; i < n; i += lanes) {
    // Positions are copied out field by field: only x, y and z of a pixel
    // are read, never the host's bytes around them. A short last block is
    // padded with a harmless point and its results go through buffers, so
    // no caller array is touched past n; it shares the loop body so the
    // four noises are expanded once.
    const size_t count = n - i < lanes ? n - i : lanes;
    for (size_t k = 0; k < lanes; ++k) {
      x[k] = k < count ? px[i + k].x : 0.0f;
      y[k] = k < count ? px[i + k].y : 0.0f;
      z[k] = k < count ? px[i + k].z : 0.0f;
    }
    const bool tail = count < lanes;
    SampleBlock(df, frame, x, y, z, tail ? index_tail : index + i,
                tail ? brightness_tail : brightness + i);
    if (tail) {
      for (size_t k = 0; k < count; ++k) {
        index[i + k] = index_tail[k];
        brightness[i + k] = brightness_tail[k];
      }
    }
  }
}

#endif  // HWY_TARGET

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace plasma_simd
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace plasma_simd {
HWY_EXPORT(SamplePixels);

// Dispatches from inside the namespace: with a single target compiled in
// (e.g. -march=native), the dispatch macro names the function unqualified.
void Dispatch(const PlasmaFrame& frame, const pixel* px, size_t n, float* index,
              float* brightness) {
  HWY_DYNAMIC_DISPATCH(SamplePixels)(frame, px, n, index, brightness);
}
}  // namespace plasma_simd

void SamplePixelsFast(const PlasmaFrame& frame, const pixel* px, size_t n, float* index,
                      float* brightness) {
  if (n == 0) return;
  plasma_simd::Dispatch(frame, px, n, index, brightness);
}
#endif  // HWY_ONCE
