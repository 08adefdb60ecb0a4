// The SIMD sampler: SamplePixelsScalar's arithmetic for a vector of pixels
// at a time, with the four noises inlined. Positions and shifts are
// computed in double lanes, half a float vector at a time, and rounded to
// float lanes for the noise, so every lane performs exactly the scalar's
// roundings in the scalar's order; no fused multiply-add anywhere. On the
// portable targets (no SIMD instructions) the scalar definition itself is
// the fastest way to the same bits and is used as it stands.
//
// Beside it, the palette and dim stage from a loop table (PaintFromTable)
// and its index-to-position part alone (LoopPositions, for the tests).
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "plasma/PlasmaKernel.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "plasma/PlasmaKernelSimd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "noise/NoiseSimd-inl.h"

HWY_BEFORE_NAMESPACE();
namespace plasma_kernel {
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

void LoopPositions(const float* index, size_t n, uint32_t period, uint32_t* position) {
  LoopPositionsScalar(index, n, period, position);
}

void PaintFromTable(const uint32_t* colors, uint32_t period, const float* index,
                    const float* brightness, size_t n, pixel* px) {
  PaintFromTableScalar(colors, period, index, brightness, n, px);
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
  HWY_INLINE NoiseArgs() {}  // in the target's region: see NoiseSimplex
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

// One block of Lanes(df) pixels at x, y, z; results to index and
// brightness.
template <class DF>
HWY_INLINE void SampleBlock(DF df, const PlasmaFrame& f, hn::Vec<DF> x, hn::Vec<DF> y,
                            hn::Vec<DF> z, float* HWY_RESTRICT index,
                            float* HWY_RESTRICT brightness) {
  namespace ns = noise::HWY_NAMESPACE;
  const auto a = AllArgs(df, f, x, y, z);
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

#if HWY_TARGET <= HWY_AVX3
// x, y and z of four pixels: a masked load of exactly the three floats of
// each (the lane past them is not read), transposed.
HWY_INLINE void LoadFour(const pixel* px, hn::Vec<hn::Full128<float>>* x,
                         hn::Vec<hn::Full128<float>>* y, hn::Vec<hn::Full128<float>>* z) {
  const hn::Full128<float> d4;
  const auto xyz = hn::FirstN(d4, 3);
  const auto a = hn::MaskedLoad(xyz, d4, &px[0].x);
  const auto b = hn::MaskedLoad(xyz, d4, &px[1].x);
  const auto c = hn::MaskedLoad(xyz, d4, &px[2].x);
  const auto d = hn::MaskedLoad(xyz, d4, &px[3].x);
  const auto ab = hn::InterleaveLower(d4, a, b);
  const auto cd = hn::InterleaveLower(d4, c, d);
  *x = hn::ConcatLowerLower(d4, cd, ab);
  *y = hn::ConcatUpperUpper(d4, cd, ab);
  *z = hn::ConcatLowerLower(d4, hn::InterleaveUpper(d4, c, d), hn::InterleaveUpper(d4, a, b));
}

// A full block's positions on AVX-512 (sixteen lanes): four transposed
// quarters, about 10 % faster a pixel on a Zen 5 core than the copy below,
// which the compiler turns into masked gathers there (AVX2 gains nothing).
template <class DF>
HWY_INLINE void LoadPositions(DF df, const pixel* px, hn::Vec<DF>* x, hn::Vec<DF>* y,
                              hn::Vec<DF>* z) {
  static_assert(hn::MaxLanes(DF()) == 16, "four quarters of a 512-bit vector");
  const hn::Half<DF> dh;
  hn::Vec<hn::Full128<float>> x4[4], y4[4], z4[4];
  for (int q = 0; q < 4; ++q) LoadFour(px + 4 * q, &x4[q], &y4[q], &z4[q]);
  *x = hn::Combine(df, hn::Combine(dh, x4[3], x4[2]), hn::Combine(dh, x4[1], x4[0]));
  *y = hn::Combine(df, hn::Combine(dh, y4[3], y4[2]), hn::Combine(dh, y4[1], y4[0]));
  *z = hn::Combine(df, hn::Combine(dh, z4[3], z4[2]), hn::Combine(dh, z4[1], z4[0]));
}
#endif

void SamplePixels(const PlasmaFrame& frame, const pixel* px, size_t n, float* index,
                  float* brightness) {
  const hn::ScalableTag<float> df;
  constexpr size_t kLanes = hn::MaxLanes(df);
  const size_t lanes = hn::Lanes(df);
  HWY_ALIGN float x[kLanes];
  HWY_ALIGN float y[kLanes];
  HWY_ALIGN float z[kLanes];
  HWY_ALIGN float indexTail[kLanes];
  HWY_ALIGN float brightnessTail[kLanes];
  for (size_t i = 0; i < n; i += lanes) {
    // Only x, y and z of a pixel are read, never the host's bytes around
    // them: on AVX-512 a full block's by masked loads (LoadPositions),
    // otherwise copied out field by field (a gather of the three fields
    // measured slower on AMD cores). A short last block is padded with a
    // harmless point and its results go through buffers, so no caller array
    // is touched past n; all blocks share the loop body so the four noises
    // are expanded once.
    const size_t count = n - i < lanes ? n - i : lanes;
    const bool tail = count < lanes;
    hn::Vec<decltype(df)> vx, vy, vz;
#if HWY_TARGET <= HWY_AVX3
    if (!tail) {
      LoadPositions(df, px + i, &vx, &vy, &vz);
    } else
#endif
    {
      for (size_t k = 0; k < lanes; ++k) {
        x[k] = k < count ? px[i + k].x : 0.0f;
        y[k] = k < count ? px[i + k].y : 0.0f;
        z[k] = k < count ? px[i + k].z : 0.0f;
      }
      vx = hn::Load(df, x);
      vy = hn::Load(df, y);
      vz = hn::Load(df, z);
    }
    SampleBlock(df, frame, vx, vy, vz, tail ? indexTail : index + i,
                tail ? brightnessTail : brightness + i);
    if (tail) {
      for (size_t k = 0; k < count; ++k) {
        index[i + k] = indexTail[k];
        brightness[i + k] = brightnessTail[k];
      }
    }
  }
}

// PaletteIndex in every lane: lanes within the 32-bit range are truncated
// in the vector; NaN and larger values, rare, take the scalar rule.
template <class DF>
HWY_INLINE hn::Vec<hn::RebindToUnsigned<DF>> PaletteIndexes(DF df, hn::Vec<DF> v) {
  const hn::RebindToSigned<DF> di;
  const hn::RebindToUnsigned<DF> du;
  const auto inRange = hn::Lt(hn::Abs(v), hn::Set(df, 2147483648.0f));
  auto indexes = hn::BitCast(du, hn::ConvertTo(di, v));
  if (HWY_UNLIKELY(!hn::AllTrue(df, inRange))) {
    HWY_ALIGN float values[hn::MaxLanes(df)];
    HWY_ALIGN uint32_t fixed[hn::MaxLanes(df)];
    hn::Store(v, df, values);
    hn::Store(indexes, du, fixed);
    for (size_t k = 0; k < hn::Lanes(df); ++k) {
      if (!(std::fabs(values[k]) < 2147483648.0f)) fixed[k] = PaletteIndex(values[k]);
    }
    indexes = hn::Load(du, fixed);
  }
  return indexes;
}

// Remainder (PlasmaKernel.h) of half a vector of indexes, in double lanes.
// An unsigned index reaches double through int32 with its top bit flipped.
template <class DD>
HWY_INLINE hn::Vec<hn::Rebind<int32_t, DD>> RemainderLanes(
    DD dd, const LoopModulo& m, hn::Vec<hn::Rebind<uint32_t, DD>> indexes) {
  const hn::Rebind<int32_t, DD> di;
  const hn::Rebind<uint32_t, DD> du;
  const auto flipped = hn::BitCast(di, hn::Xor(indexes, hn::Set(du, 0x80000000u)));
  const auto x = hn::Add(hn::PromoteTo(dd, flipped), hn::Set(dd, 2147483648.0));
  const auto q = hn::Floor(hn::Mul(x, hn::Set(dd, m.reciprocal)));
  return hn::DemoteTo(di, hn::Sub(x, hn::Mul(q, hn::Set(dd, m.period))));
}

template <class DF>
HWY_INLINE hn::Vec<hn::RebindToSigned<DF>> Positions(DF df, const LoopModulo& m,
                                                      hn::Vec<DF> v) {
  const hn::RebindToSigned<DF> di;
  const hn::Half<decltype(di)> dih;
  const hn::RebindToUnsigned<decltype(dih)> duh;
  const hn::Rebind<double, decltype(dih)> dd;
  const auto indexes = PaletteIndexes(df, v);
  return hn::Combine(di, RemainderLanes(dd, m, hn::UpperHalf(duh, indexes)),
                     RemainderLanes(dd, m, hn::LowerHalf(duh, indexes)));
}

// Lanes(df) packed palette colours, dimmed by the brightness factors of the
// stretched brightness b. Dim's product of a byte and F, which a double
// holds exactly, is formed in integers: F in 0..1 is m / 2^s (a normal
// float's significand with its hidden bit, a subnormal's without), so the
// truncated product is (byte x m) >> s, and byte x m stays below 2^32.
template <class DF>
HWY_INLINE hn::Vec<hn::RebindToUnsigned<DF>> DimmedColors(
    DF df, hn::Vec<hn::RebindToUnsigned<DF>> packed, hn::Vec<DF> b) {
  const hn::RebindToUnsigned<DF> du;
  const hn::RebindToSigned<DF> di;
  // BrightnessFactor's two selects: NaN fails both comparisons and ends at 0.
  const auto one = hn::Set(df, 1.0f);
  const auto zero = hn::Zero(df);
  const auto upper = hn::IfThenElse(hn::Gt(b, one), one, b);
  const auto F = hn::IfThenElse(hn::Ge(upper, zero), upper, zero);
  // -0 dims like +0: drop the sign.
  const auto bits = hn::And(hn::BitCast(du, F), hn::Set(du, 0x7FFFFFFFu));
  const auto exponent = hn::ShiftRight<23>(bits);
  const auto fraction = hn::And(bits, hn::Set(du, 0x7FFFFFu));
  const auto normal = hn::RebindMask(du, hn::Gt(hn::BitCast(di, exponent), hn::Zero(di)));
  auto m = hn::IfThenElse(normal, hn::Or(fraction, hn::Set(du, 0x800000u)), fraction);
  auto shift = hn::IfThenElse(normal, hn::Sub(hn::Set(du, 150u), exponent), hn::Set(du, 149u));
  // Shifts of 32 or more leave nothing: say so without relying on how a
  // target shifts that far.
  const auto far = hn::RebindMask(du, hn::Gt(hn::BitCast(di, shift), hn::Set(di, 31)));
  m = hn::IfThenZeroElse(far, m);
  shift = hn::IfThenElse(far, hn::Set(du, 31u), shift);
  const auto byte = hn::Set(du, 0xFFu);
  const auto r = hn::Shr(hn::Mul(hn::And(packed, byte), m), shift);
  const auto g = hn::Shr(hn::Mul(hn::And(hn::ShiftRight<8>(packed), byte), m), shift);
  const auto bl = hn::Shr(hn::Mul(hn::ShiftRight<16>(packed), m), shift);
  return hn::Or(r, hn::Or(hn::ShiftLeft<8>(g), hn::ShiftLeft<16>(bl)));
}

// Three bytes a pixel: the host's bytes beside the colour stay untouched. A
// full vector's stores are unrolled, without a mask per lane.
template <class DU>
HWY_INLINE void StoreColors(DU du, hn::Vec<DU> packed, size_t count, pixel* px) {
  HWY_ALIGN uint32_t lanes[hn::MaxLanes(du)];
  hn::Store(packed, du, lanes);
  if (count == hn::MaxLanes(du)) {
    for (size_t k = 0; k < hn::MaxLanes(du); ++k) px[k].color = Unpack(lanes[k]);
    return;
  }
  for (size_t k = 0; k < count; ++k) px[k].color = Unpack(lanes[k]);
}

void LoopPositions(const float* index, size_t n, uint32_t period, uint32_t* position) {
  const hn::ScalableTag<float> df;
  const hn::RebindToUnsigned<decltype(df)> du;
  const size_t lanes = hn::Lanes(df);
  const LoopModulo m = MakeLoopModulo(period);
  size_t i = 0;
  for (; i + lanes <= n; i += lanes) {
    hn::StoreU(hn::BitCast(du, Positions(df, m, hn::LoadU(df, index + i))), du, position + i);
  }
  for (; i < n; ++i) position[i] = Remainder(m, PaletteIndex(index[i]));
}

void PaintFromTable(const uint32_t* colors, uint32_t period, const float* index,
                    const float* brightness, size_t n, pixel* px) {
  const hn::ScalableTag<float> df;
  const hn::RebindToUnsigned<decltype(df)> du;
  constexpr size_t kLanes = hn::MaxLanes(df);
  const size_t lanes = hn::Lanes(df);
  const LoopModulo m = MakeLoopModulo(period);
  // All positions of a stretch first, so that each look-up's address is
  // known long before the dimming waits for its colour.
  constexpr size_t kStretch = 256;
  HWY_ALIGN uint32_t at[kStretch + kLanes];
  HWY_ALIGN float tail[kLanes];
  for (size_t start = 0; start < n; start += kStretch) {
    const size_t len = n - start < kStretch ? n - start : kStretch;
    const float* v = index + start;
    const float* b = brightness + start;
    size_t i = 0;
    for (; i + lanes <= len; i += lanes) {
      hn::Store(hn::BitCast(du, Positions(df, m, hn::LoadU(df, v + i))), du, at + i);
    }
    if (i < len) {
      for (size_t k = 0; k < lanes; ++k) tail[k] = i + k < len ? v[i + k] : 0.0f;
      hn::Store(hn::BitCast(du, Positions(df, m, hn::Load(df, tail))), du, at + i);
    }
    // Looked up one by one: a gather instruction is slower than the loads on
    // some cores, and the dimming then reads whole vectors stored long
    // before.
    const size_t padded = (len + lanes - 1) / lanes * lanes;
    for (i = 0; i < padded; ++i) at[i] = colors[at[i]];
    for (i = 0; i + lanes <= len; i += lanes) {
      StoreColors(du, DimmedColors(df, hn::Load(du, at + i), hn::LoadU(df, b + i)), lanes,
                  px + start + i);
    }
    if (i < len) {
      for (size_t k = 0; k < lanes; ++k) tail[k] = i + k < len ? b[i + k] : 0.0f;
      StoreColors(du, DimmedColors(df, hn::Load(du, at + i), hn::Load(df, tail)), len - i,
                  px + start + i);
    }
  }
}

#endif  // HWY_TARGET

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace plasma_kernel
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace plasma_kernel {
HWY_EXPORT(SamplePixels);
HWY_EXPORT(LoopPositions);
HWY_EXPORT(PaintFromTable);

void SamplePixelsFast(const PlasmaFrame& frame, const pixel* px, size_t n, float* index,
                      float* brightness) {
  if (n == 0) return;
  HWY_DYNAMIC_DISPATCH(SamplePixels)(frame, px, n, index, brightness);
}

// The vector remainder lands in int32 lanes, so the longest loops (no
// palette tables them) go the scalar way.
constexpr uint32_t kMaxLanePeriod = 0x80000000u;

void LoopPositionsFast(const float* index, size_t n, uint32_t period, uint32_t* position) {
  if (n == 0) return;
  if (period > kMaxLanePeriod) return LoopPositionsScalar(index, n, period, position);
  HWY_DYNAMIC_DISPATCH(LoopPositions)(index, n, period, position);
}

void PaintFromTableFast(const uint32_t* colors, uint32_t period, const float* index,
                        const float* brightness, size_t n, pixel* px) {
  if (n == 0) return;
  if (period > kMaxLanePeriod) {
    return PaintFromTableScalar(colors, period, index, brightness, n, px);
  }
  HWY_DYNAMIC_DISPATCH(PaintFromTable)(colors, period, index, brightness, n, px);
}
}  // namespace plasma_kernel
#endif  // HWY_ONCE
