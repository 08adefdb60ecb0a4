// The noise on a vector of points, for SIMD kernels that want to inline it
// (the batch function, the plasma's pixel kernel). Every lane gives exactly
// the bits of the scalar ofNoise (noise/Noise.h), including its rules for
// arguments out of range.
//
// Use: inside a translation unit driven by hwy/foreach_target.h, include this
// header after hwy/highway.h in each per-target pass (it is re-entrant the
// way Highway's -inl headers are), then call
// noise::HWY_NAMESPACE::NoiseVec(df, x, y, z) with df a float tag, or
// NoiseVecPair for two vectors of points at once (cheaper per point).
//
// Speed: the twelve table look-ups of a point's four corner hashes dominate
// unless they are shared; noise/NoiseHashSimd-inl.h says how. After them
// the float arithmetic itself, which no rewrite may change, is most of
// the work, so the speed follows the width of the vector units: on a
// processor whose units are 128 bits wide AVX2 is barely faster than SSE4;
// on a Zen 5 core AVX2 is twice SSE4 and AVX-512 1.7-2 times AVX2. Two
// pairs' noises are better left one after the other: expanded together,
// their loop outgrew the decoded-instruction cache of a Zen 1 core and
// spilled more, which cost more than the overlap gained; on a Zen 5 core
// with AVX-512's 32 registers, locating all four points of a pixel first,
// or interleaving their totals, measured no faster either (the core
// already overlaps them).
//
// Ownership: no state; reads the constant hash tables of
// noise/NoisePermutation.h.
// Threads: [thread-safe] Pure.
// Errors: none thrown.
//
// Traps this code avoids, each of which would change results somewhere:
//   - no MulAdd: products and sums stay separate roundings;
//   - the rounding-down rule is not Floor: 0 and negative integers go one
//     cell lower;
//   - a corner with t < 0 contributes +0 through a select, as the scalar's
//     branch does, never through a max (NaN lanes differ between targets);
//   - the four contributions are summed in the scalar's order;
//   - the float-to-int conversion is made saturating and NaN-safe here
//     rather than trusting each target's ConvertTo (the portable targets'
//     conversion is undefined for NaN).

#if defined(PLASMA_NOISE_SIMD_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef PLASMA_NOISE_SIMD_INL_H_
#undef PLASMA_NOISE_SIMD_INL_H_
#else
#define PLASMA_NOISE_SIMD_INL_H_
#endif

#include <cstdint>

#include <hwy/highway.h>

// Defines PLASMA_NOISE_PART and PLASMA_NOISE_BYTE_TABLE for this target;
// both are undefined at the end of this file.
#include "noise/NoiseHashSimd-inl.h"

HWY_BEFORE_NAMESPACE();
namespace noise {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Cell coordinate of v: saturating truncation toward zero, then minus one
// unless v > 0, in wrapping 32-bit arithmetic. NaN gives -1 as in the
// scalar, except where the cell cannot change the result (below).
template <class DF>
PLASMA_NOISE_PART hn::Vec<hn::RebindToSigned<DF>> NoiseCell(DF df, hn::Vec<DF> v) {
  const hn::RebindToSigned<DF> di;
#if HWY_ARCH_X86 && PLASMA_NOISE_BYTE_TABLE
  // x86's conversion instructions (not the portable targets' emulation,
  // undefined for NaN) saturate at both ends. A NaN lane is left to them
  // (some cell at either end): v is NaN in all three axes at once, from a
  // NaN argument or infinities of both signs, and then the result is NaN or
  // 0.5 (every corner's t is NaN or -inf) whatever the cell.
  const auto t = hn::ConvertTo(di, v);
  const auto not_positive = hn::RebindMask(di, hn::Le(v, hn::Zero(df)));
#else
  const auto no_nan = hn::IfThenElseZero(hn::Eq(v, v), v);
  // 2147483520 is the largest float below 2^31: in this range every
  // target's conversion is exact truncation.
  const auto in_range =
      hn::Min(hn::Max(no_nan, hn::Set(df, -2147483648.0f)), hn::Set(df, 2147483520.0f));
  auto t = hn::ConvertTo(di, in_range);
  t = hn::IfThenElse(hn::RebindMask(di, hn::Ge(no_nan, hn::Set(df, 2147483648.0f))),
                     hn::Set(di, INT32_MAX), t);
  // no_nan is never NaN, so <= 0 is "not > 0" of the argument, NaN (now 0)
  // included.
  const auto not_positive = hn::RebindMask(di, hn::Le(no_nan, hn::Zero(df)));
#endif
  // Adding the all-ones mask subtracts one; integer lanes wrap on every
  // target, EMU128 included.
  return hn::Add(t, hn::VecFromMask(di, not_positive));
}

// One corner's contribution t^4 * grad, or +0 when t < 0.
template <class DF>
PLASMA_NOISE_PART hn::Vec<DF> NoiseCorner(DF df, hn::Vec<hn::RebindToSigned<DF>> hash,
                                          hn::Vec<DF> x, hn::Vec<DF> y, hn::Vec<DF> z) {
  // Hash bit b shifted into the sign bit drives a sign-select; only bits
  // 0..3 take part, so the hash needs no masking first. The selects work on
  // integer lanes: as floats, a lone sign bit would be -0, which the
  // portable targets do not count as negative.
  const hn::RebindToSigned<DF> di;
  const auto bit0 = hn::ShiftLeft<31>(hash);
  const auto bit1 = hn::ShiftLeft<30>(hash);
  const auto bit2 = hn::ShiftLeft<29>(hash);
  const auto bit3 = hn::ShiftLeft<28>(hash);
  const auto xi = hn::BitCast(di, x);
  const auto yi = hn::BitCast(di, y);
  const auto zi = hn::BitCast(di, z);
  // u: x when h < 8, else y. v: y when h < 4; x when h is 12 or 14; else z.
  const auto u = hn::IfNegativeThenElse(bit3, yi, xi);
  const auto v = hn::IfNegativeThenElse(
      bit3, hn::IfNegativeThenElse(bit2, hn::IfNegativeThenElse(bit0, zi, xi), zi),
      hn::IfNegativeThenElse(bit2, zi, yi));
  // Negation is a sign flip: xor with bit 0 (for u) or bit 1 (for v).
  const auto sign = hn::Set(di, INT32_MIN);
  // bit0 has nothing but its sign bit left; bit1 still carries bit 0.
  const auto grad = hn::Add(hn::BitCast(df, hn::Xor(u, bit0)),
                            hn::BitCast(df, hn::Xor(v, hn::And(bit1, sign))));

  auto t = hn::Sub(hn::Sub(hn::Sub(hn::Set(df, 0.6f), hn::Mul(x, x)), hn::Mul(y, y)),
                   hn::Mul(z, z));
  const auto outside = hn::Lt(t, hn::Zero(df));
  t = hn::Mul(t, t);
  return hn::IfThenZeroElse(outside, hn::Mul(hn::Mul(t, t), grad));
}

// Where a point lies in its simplex: the first corner's offsets, the cell
// coordinates and, in byte c of each lane, corner c's vertex 4a + 2b + c
// (its steps a, b, c along i, j, k). The other corners' offsets are derived
// where they are used: kept live from here, twelve offsets per point would
// not fit the registers.
template <class DF>
struct NoiseSimplex {
  using DI = hn::RebindToSigned<DF>;
  // Declared here, inside the target's pragma region: g++ compiles an
  // implicit constructor without the region's target options, and on Arm
  // it then cannot inline the vectors' constructors.
  HWY_INLINE NoiseSimplex() {}
  hn::Vec<DF> x0, y0, z0;
  hn::Vec<DI> ii, jj, kk, corners;
};

template <class DF>
HWY_INLINE NoiseSimplex<DF> NoiseLocate(DF df, hn::Vec<DF> x, hn::Vec<DF> y, hn::Vec<DF> z) {
  const hn::RebindToSigned<DF> di;
  const auto kF3 = hn::Set(df, 0.33333334f);
  const auto kG3 = hn::Set(df, 0.16666667f);

  const auto s = hn::Mul(hn::Add(hn::Add(x, y), z), kF3);
  const auto i = NoiseCell(df, hn::Add(x, s));
  const auto j = NoiseCell(df, hn::Add(y, s));
  const auto k = NoiseCell(df, hn::Add(z, s));
  const auto t = hn::Mul(hn::ConvertTo(df, hn::Add(hn::Add(i, j), k)), kG3);
  NoiseSimplex<DF> p;
  p.x0 = hn::Sub(x, hn::Sub(hn::ConvertTo(df, i), t));
  p.y0 = hn::Sub(y, hn::Sub(hn::ConvertTo(df, j), t));
  p.z0 = hn::Sub(z, hn::Sub(hn::ConvertTo(df, k), t));

  const auto xy = hn::RebindMask(di, hn::Ge(p.x0, p.y0));
  const auto yz = hn::RebindMask(di, hn::Ge(p.y0, p.z0));
  const auto xz = hn::RebindMask(di, hn::Ge(p.x0, p.z0));
#if PLASMA_NOISE_BYTE_TABLE
  p.corners = NoiseCornersOfOrder(di, xy, yz, xz);
#else
  // The published branch tree as masks. Its else-branches test y0 < z0 and
  // x0 < z0 directly, which is not the negation of >= when a lane is NaN,
  // so both forms are kept.
  const auto yz_lt = hn::RebindMask(di, hn::Lt(p.y0, p.z0));
  const auto xz_lt = hn::RebindMask(di, hn::Lt(p.x0, p.z0));
  p.corners = NoiseCornerVertices(
      di, hn::And(xy, hn::Or(yz, xz)), hn::Not(hn::Or(xy, yz_lt)),
      hn::Or(hn::AndNot(hn::Or(yz, xz), xy), hn::AndNot(xy, yz_lt)),
      hn::Or(xy, hn::Not(hn::Or(yz_lt, xz_lt))), hn::Or(hn::Not(xy), yz),
      hn::Or(hn::AndNot(yz, xy), hn::AndNot(xy, hn::Or(yz_lt, xz_lt))));
#endif

  const auto byte = hn::Set(di, 255);
  p.ii = hn::And(i, byte);
  p.jj = hn::And(j, byte);
  p.kk = hn::And(k, byte);
  return p;
}

// A middle corner's offset along one axis, (v0 - step) + g: v0 - 1 or v0
// itself (v0 - 0 is v0, bit for bit) by the step, which is bit kBit of the
// corners' vertices, moved into the sign bit for the select.
template <int kBit, class DF>
HWY_INLINE hn::Vec<DF> NoiseOffset(DF df, hn::Vec<hn::RebindToSigned<DF>> corners,
                                   hn::Vec<DF> v0, hn::Vec<DF> vm, hn::Vec<DF> g) {
  const hn::RebindToSigned<DF> di;
  const auto stepped = hn::IfNegativeThenElse(hn::ShiftLeft<31 - kBit>(corners),
                                              hn::BitCast(di, vm), hn::BitCast(di, v0));
  return hn::Add(hn::BitCast(df, stepped), g);
}

// The corners' contributions summed in the scalar's order, each corner's
// offsets derived just before it (v0 - 1 once for the three corners that
// may use it), then scaled and clamped.
template <class DF>
HWY_INLINE hn::Vec<DF> NoiseTotal(DF df, const NoiseSimplex<DF>& p,
                                  const hn::Vec<hn::RebindToSigned<DF>>* h) {
  const auto kG3 = hn::Set(df, 0.16666667f);
  const auto kG3x2 = hn::Set(df, 2.0f * 0.16666667f);
  const auto kG3x3 = hn::Set(df, 3.0f * 0.16666667f);
  const auto one_f = hn::Set(df, 1.0f);
  const auto xm = hn::Sub(p.x0, one_f);
  const auto ym = hn::Sub(p.y0, one_f);
  const auto zm = hn::Sub(p.z0, one_f);
  const auto c = p.corners;
  auto sum = NoiseCorner(df, h[0], p.x0, p.y0, p.z0);
  sum = hn::Add(sum, NoiseCorner(df, h[1], NoiseOffset<10>(df, c, p.x0, xm, kG3),
                                 NoiseOffset<9>(df, c, p.y0, ym, kG3),
                                 NoiseOffset<8>(df, c, p.z0, zm, kG3)));
  sum = hn::Add(sum, NoiseCorner(df, h[2], NoiseOffset<18>(df, c, p.x0, xm, kG3x2),
                                 NoiseOffset<17>(df, c, p.y0, ym, kG3x2),
                                 NoiseOffset<16>(df, c, p.z0, zm, kG3x2)));
  sum = hn::Add(sum, NoiseCorner(df, h[3], hn::Add(xm, kG3x3), hn::Add(ym, kG3x3),
                                 hn::Add(zm, kG3x3)));
  const auto n = hn::Mul(hn::Set(df, 32.0f), sum);
  const auto r = hn::Add(hn::Mul(hn::Set(df, 0.5f), n), hn::Set(df, 0.5f));
  // Clamp with selects, not Min/Max, so a NaN lane stays NaN on every target.
  const auto low = hn::IfThenZeroElse(hn::Lt(r, hn::Zero(df)), r);
  return hn::IfThenElse(hn::Gt(low, one_f), one_f, low);
}

template <class DF>
HWY_INLINE hn::Vec<DF> NoiseVec(DF df, hn::Vec<DF> x, hn::Vec<DF> y, hn::Vec<DF> z) {
  const hn::RebindToSigned<DF> di;
  const auto p = NoiseLocate(df, x, y, z);
  hn::Vec<decltype(di)> h[4];
  NoiseHashes(di, p.ii, p.jj, p.kk, p.corners, h);
  return NoiseTotal(df, p, h);
}

#if PLASMA_NOISE_BYTE_TABLE
// The noise of two located points, which share their first level of table
// look-ups, or their cells' cubes when each block lies in at most two
// cells.
template <class DF>
HWY_INLINE void NoiseTotalsOfPair(DF df, const NoiseSimplex<DF>& pa, const NoiseSimplex<DF>& pb,
                                  hn::Vec<DF>* a, hn::Vec<DF>* b) {
  const hn::RebindToSigned<DF> di;
  const hn::Repartition<uint8_t, decltype(di)> d8;
  hn::Vec<decltype(di)> h[4];
  NoiseCellPair<hn::RebindToSigned<DF>> cells_a, cells_b;
  const bool near_a = NoiseInTwoCells(di, pa.ii, pa.jj, pa.kk, &cells_a);
  const bool near_b = NoiseInTwoCells(di, pb.ii, pb.jj, pb.kk, &cells_b);
  if (near_a && near_b) {
    NoiseHashesInCells(di, cells_a, pa.corners, h);
    *a = NoiseTotal(df, pa, h);
    NoiseHashesInCells(di, cells_b, pb.corners, h);
    *b = NoiseTotal(df, pb, h);
    return;
  }
  hn::Vec<decltype(d8)> level1a, level1b;
  NoiseLevel1Pair(di, pa.kk, pa.corners, pb.kk, pb.corners, &level1a, &level1b);
  NoiseHashesAbove(di, pa.ii, pa.jj, pa.corners, level1a, h);
  *a = NoiseTotal(df, pa, h);
  NoiseHashesAbove(di, pb.ii, pb.jj, pb.corners, level1b, h);
  *b = NoiseTotal(df, pb, h);
}
#endif

// Two points' noise, each lane exactly NoiseVec's; on targets with byte
// shuffles the two share their table look-ups.
template <class DF>
HWY_INLINE void NoiseVecPair(DF df, hn::Vec<DF> xa, hn::Vec<DF> ya, hn::Vec<DF> za,
                             hn::Vec<DF> xb, hn::Vec<DF> yb, hn::Vec<DF> zb, hn::Vec<DF>* a,
                             hn::Vec<DF>* b) {
#if !PLASMA_NOISE_BYTE_TABLE
  *a = NoiseVec(df, xa, ya, za);
  *b = NoiseVec(df, xb, yb, zb);
#else
  NoiseTotalsOfPair(df, NoiseLocate(df, xa, ya, za), NoiseLocate(df, xb, yb, zb), a, b);
#endif
}

#undef PLASMA_NOISE_BYTE_TABLE
#undef PLASMA_NOISE_PART

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace noise
HWY_AFTER_NAMESPACE();

#endif  // PLASMA_NOISE_SIMD_INL_H_