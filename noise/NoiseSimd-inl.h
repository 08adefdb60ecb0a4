// The noise on a vector of points, for SIMD kernels that want to inline it
// (the batch function, the plasma's pixel kernel). Every lane gives exactly
// the bits of the scalar ofNoise (noise/Noise.h), including its rules for
// arguments out of range.
//
// Use: inside a translation unit driven by hwy/foreach_target.h, include this
// header after hwy/highway.h in each per-target pass (it is re-entrant the
// way Highway's -inl headers are), then call
// noise_simd::HWY_NAMESPACE::NoiseVec(df, x, y, z) with df a float tag, or
// NoiseVecPair for two vectors of points at once (cheaper per point).
//
// Speed: the twelve table look-ups of a point's four corner hashes dominate
// with 32-bit gathers; on targets with byte shuffles all four corners' look-
// ups of one level share a vector and go through sixteen 16-entry shuffles
// instead (about 1.8x faster on AVX2). The last level needs only the low
// four bits of the hash, so it reads a table of nibbles in eight shuffles,
// and a pair of points shares the first level, which needs only two
// entries per point. The portable targets keep the gathers.
//
// Ownership: no state; reads the constant hash tables of
// noise/NoisePermutation.h and kPermNibbles below.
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

#ifndef PLASMA_NOISE_SIMD_TABLES_H_
#define PLASMA_NOISE_SIMD_TABLES_H_

#include <cstdint>

namespace noise_simd {
// The hash's low four bits, all the gradient reads, for the last of the
// three look-ups: byte b of row r holds perm[32r + b] & 15 in its low
// nibble and perm[32r + 16 + b] & 15 in its high one, so the look-up
// needs eight rows instead of sixteen. Checked against the scalar noise
// by the tests like every other path.
struct alignas(16) PermNibbles {
  uint8_t v[128];
};
inline constexpr PermNibbles kPermNibbles = {{
    0xc7, 0x40, 0x79, 0xeb, 0x5a, 0xef, 0x83, 0x3d, 0x59, 0x0f, 0x50, 0xa5, 0x72, 0xe9, 0x67, 0x41,
    0x97, 0x18, 0x1a, 0x8b, 0xd0, 0x5a, 0x85, 0x7e, 0xee, 0x4c, 0xdb, 0x8b, 0xb5, 0x83, 0x4b, 0xf0,
    0xca, 0x35, 0x57, 0x66, 0xcb, 0x90, 0xcb, 0x96, 0x7d, 0xe2, 0x5e, 0x87, 0x43, 0x6f, 0xf5, 0x6a,
    0x81, 0x49, 0x7f, 0x21, 0x41, 0xc8, 0xf0, 0x69, 0x41, 0x4c, 0xd4, 0x6b, 0xd0, 0xa9, 0x32, 0x09,
    0xf4, 0xe9, 0xb2, 0x3a, 0xfc, 0x0b, 0xa5, 0x1a, 0x66, 0xd3, 0xc6, 0xae, 0xff, 0x72, 0xa5, 0x54,
    0x17, 0x68, 0x78, 0xd2, 0x3c, 0x2a, 0xc3, 0xe6, 0xfd, 0x19, 0x05, 0x8b, 0x27, 0x9b, 0x0c, 0x89,
    0x1a, 0x36, 0x11, 0xb4, 0x9b, 0xe2, 0xf2, 0xb1, 0x1e, 0x02, 0x60, 0xfc, 0x5f, 0x73, 0xa2, 0xd1,
    0xe8, 0x24, 0x3c, 0xd0, 0x83, 0x89, 0x32, 0xdd, 0x0f, 0x34, 0xe6, 0x2e, 0x7a, 0xdc, 0xcd, 0x4d,
}};
}  // namespace noise_simd

#endif  // PLASMA_NOISE_SIMD_TABLES_H_

#if defined(PLASMA_NOISE_SIMD_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef PLASMA_NOISE_SIMD_INL_H_
#undef PLASMA_NOISE_SIMD_INL_H_
#else
#define PLASMA_NOISE_SIMD_INL_H_
#endif

#include <cstdint>

#include <hwy/highway.h>

#include "noise/NoisePermutation.h"

HWY_BEFORE_NAMESPACE();
namespace noise_simd {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The portable targets emulate each operation with a loop over the lanes.
// Expanded into one function, the noise then has so many blocks that
// compiling it with the sanitizers takes minutes, so there its pieces stay
// separate functions; elsewhere everything is inlined.
#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128
#define PLASMA_NOISE_PART HWY_NOINLINE
#else
#define PLASMA_NOISE_PART HWY_INLINE
#endif

// Cell coordinate of v: saturating truncation toward zero (NaN gives 0),
// then minus one unless v > 0, in wrapping 32-bit arithmetic.
template <class DF>
PLASMA_NOISE_PART hn::Vec<hn::RebindToSigned<DF>> NoiseCell(DF df, hn::Vec<DF> v) {
  const hn::RebindToSigned<DF> di;
  const auto no_nan = hn::IfThenElseZero(hn::Eq(v, v), v);
#if HWY_ARCH_X86
  // x86's conversion already saturates at both ends once NaN is gone.
  const auto t = hn::ConvertTo(di, no_nan);
#else
  // 2147483520 is the largest float below 2^31: in this range every
  // target's conversion is exact truncation.
  const auto in_range =
      hn::Min(hn::Max(no_nan, hn::Set(df, -2147483648.0f)), hn::Set(df, 2147483520.0f));
  auto t = hn::ConvertTo(di, in_range);
  t = hn::IfThenElse(hn::RebindMask(di, hn::Ge(no_nan, hn::Set(df, 2147483648.0f))),
                     hn::Set(di, INT32_MAX), t);
#endif
  // Adding the all-ones mask subtracts one; integer lanes wrap on every
  // target, EMU128 included. no_nan is never NaN, so <= 0 is "not > 0" of
  // the argument, NaN (now 0) included.
  const auto not_positive = hn::RebindMask(di, hn::Le(no_nan, hn::Zero(df)));
  return hn::Add(t, hn::VecFromMask(di, not_positive));
}

// The portable targets emulate byte shuffles lane by lane, where plain
// lookups are cheaper (and one-lane vectors cannot hold a 16-byte table).
#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128
#define PLASMA_NOISE_BYTE_TABLE 0
#else
#define PLASMA_NOISE_BYTE_TABLE 1
#endif

#if !PLASMA_NOISE_BYTE_TABLE

// a + 1 in the lanes where the corner steps along this axis.
template <class DI, class M>
HWY_INLINE hn::Vec<DI> NoiseStep(DI di, hn::Vec<DI> a, M step) {
  return hn::Add(a, hn::IfThenElseZero(hn::RebindMask(di, step), hn::Set(di, 1)));
}

// perm[a + perm[b + perm[c]]], one level at a time.
template <class DI>
HWY_INLINE hn::Vec<DI> NoiseHash(DI di, hn::Vec<DI> a, hn::Vec<DI> b, hn::Vec<DI> c) {
  const int32_t* perm = noise_detail::kPerm.v;
  const auto pc = hn::GatherIndex(di, perm, c);
  const auto pb = hn::GatherIndex(di, perm, hn::Add(b, pc));
  return hn::GatherIndex(di, perm, hn::Add(a, pb));
}

#else

// perm[idx] for every byte lane: sixteen in-block byte shuffles, one per
// sixteenth of the table, then a select tree on index bits 4..7. Four
// corners' lookups in one vector; cheaper than the twelve 32-bit gathers
// that bound the noise's speed otherwise.
template <class D8>
HWY_INLINE hn::Vec<D8> NoisePermRow(D8 d8, size_t row, hn::Vec<D8> low) {
  return hn::TableLookupBytes(hn::LoadDup128(d8, noise_detail::kPermBytes.v + 16 * row), low);
}

// sel's byte sign bits choose between rows: its bytes are the index
// shifted so that the deciding bit lands in bit 7, which the byte blend
// reads directly.
template <class D8>
HWY_INLINE hn::Vec<D8> NoisePermPair(D8 d8, size_t row, hn::Vec<D8> low, hn::Vec<D8> sel4) {
  const hn::RebindToSigned<D8> di8;
  return hn::BitCast(d8, hn::IfNegativeThenElse(hn::BitCast(di8, sel4),
                                                hn::BitCast(di8, NoisePermRow(d8, row + 1, low)),
                                                hn::BitCast(di8, NoisePermRow(d8, row, low))));
}

template <class D8>
HWY_INLINE hn::Vec<D8> NoisePermQuad(D8 d8, size_t row, hn::Vec<D8> low, hn::Vec<D8> sel4,
                                     hn::Vec<D8> sel5) {
  const hn::RebindToSigned<D8> di8;
  const auto upper = hn::BitCast(di8, NoisePermPair(d8, row + 2, low, sel4));
  const auto lower = hn::BitCast(di8, NoisePermPair(d8, row, low, sel4));
  return hn::BitCast(d8, hn::IfNegativeThenElse(hn::BitCast(di8, sel5), upper, lower));
}

// Written out rather than looped: the compiler does not unroll a loop over
// an array of vectors, and spilling them costs more than the lookups.
template <class D8>
HWY_INLINE hn::Vec<D8> NoisePermBytes(D8 d8, hn::Vec<D8> idx) {
  const hn::RebindToSigned<D8> di8;
  const hn::Repartition<uint16_t, D8> d16;
  // 16-bit shifts move bits 4..6 of each byte into its bit 7; what crosses
  // into the neighbouring byte lands below its bit 7 and is never read.
  const auto low = hn::And(idx, hn::Set(d8, uint8_t{15}));
  const auto sel4 = hn::BitCast(d8, hn::ShiftLeft<3>(hn::BitCast(d16, idx)));
  const auto sel5 = hn::BitCast(d8, hn::ShiftLeft<2>(hn::BitCast(d16, idx)));
  const auto sel6 = hn::BitCast(di8, hn::ShiftLeft<1>(hn::BitCast(d16, idx)));
  const auto sel7 = hn::BitCast(di8, idx);
  const auto r0 = hn::BitCast(di8, NoisePermQuad(d8, 0, low, sel4, sel5));
  const auto r1 = hn::BitCast(di8, NoisePermQuad(d8, 4, low, sel4, sel5));
  const auto r2 = hn::BitCast(di8, NoisePermQuad(d8, 8, low, sel4, sel5));
  const auto r3 = hn::BitCast(di8, NoisePermQuad(d8, 12, low, sel4, sel5));
  return hn::BitCast(d8, hn::IfNegativeThenElse(sel7, hn::IfNegativeThenElse(sel6, r3, r2),
                                                hn::IfNegativeThenElse(sel6, r1, r0)));
}

// perm[idx] & 15 in the low nibble of every byte lane (the high nibble is
// left over and never read): eight shuffles of kPermNibbles, a select tree
// on index bits 5..7, then bit 4 picks the nibble.
template <class D8>
HWY_INLINE hn::Vec<D8> NoisePermLowBits(D8 d8, hn::Vec<D8> idx) {
  const hn::RebindToSigned<D8> di8;
  const hn::Repartition<uint16_t, D8> d16;
  const auto low = hn::And(idx, hn::Set(d8, uint8_t{15}));
  const auto row = [&](size_t r) {
    const auto table = hn::LoadDup128(d8, kPermNibbles.v + 16 * r);
    return hn::BitCast(di8, hn::TableLookupBytes(table, low));
  };
  const auto sel4 = hn::BitCast(di8, hn::ShiftLeft<3>(hn::BitCast(d16, idx)));
  const auto sel5 = hn::BitCast(di8, hn::ShiftLeft<2>(hn::BitCast(d16, idx)));
  const auto sel6 = hn::BitCast(di8, hn::ShiftLeft<1>(hn::BitCast(d16, idx)));
  const auto sel7 = hn::BitCast(di8, idx);
  const auto q0 = hn::IfNegativeThenElse(sel6, hn::IfNegativeThenElse(sel5, row(3), row(2)),
                                         hn::IfNegativeThenElse(sel5, row(1), row(0)));
  const auto q1 = hn::IfNegativeThenElse(sel6, hn::IfNegativeThenElse(sel5, row(7), row(6)),
                                         hn::IfNegativeThenElse(sel5, row(5), row(4)));
  const auto both = hn::IfNegativeThenElse(sel7, q1, q0);
  // A 16-bit shift by four brings each byte's high nibble down; what comes
  // in from the byte above lands in the unread high nibble.
  const auto high = hn::BitCast(di8, hn::ShiftRight<4>(hn::BitCast(d16, both)));
  return hn::BitCast(d8, hn::IfNegativeThenElse(sel4, high, both));
}

// A cell coordinate (0..255) copied into all four bytes of its lane.
template <class D8, class VI>
HWY_INLINE hn::Vec<D8> NoiseSpread(D8 d8, VI v) {
  const hn::RebindToUnsigned<hn::DFromV<VI>> du;
  return hn::BitCast(d8, hn::Mul(hn::BitCast(du, v), hn::Set(du, 0x01010101u)));
}

// Per lane the corners' steps along one axis: byte 0 (first corner) 0,
// byte 1 and byte 2 the two middle corners' steps, byte 3 (last corner) 1.
template <class D8, class DI, class M>
HWY_INLINE hn::Vec<D8> NoiseSteps(D8 d8, DI di, M second, M third) {
  const hn::RebindToUnsigned<DI> du;
  const auto b1 = hn::And(hn::BitCast(du, hn::VecFromMask(di, second)), hn::Set(du, 0x100u));
  const auto b2 = hn::And(hn::BitCast(du, hn::VecFromMask(di, third)), hn::Set(du, 0x10000u));
  return hn::BitCast(d8, hn::Or(hn::Or(b1, b2), hn::Set(du, 0x01000000u)));
}

#endif

#if PLASMA_NOISE_BYTE_TABLE
// Levels two and three of the four corners' hashes, given level one
// (perm[kk + c] in byte c of every lane).
template <class DI, class M>
HWY_INLINE void NoiseHashesAbove(DI di, hn::Vec<DI> ii, hn::Vec<DI> jj, M i1, M j1, M i2, M j2,
                                 hn::Vec<hn::Repartition<uint8_t, DI>> level1, hn::Vec<DI>* h) {
  const hn::RebindToUnsigned<DI> du;
  const hn::Repartition<uint8_t, DI> d8;
  const auto j8 = hn::Add(NoiseSpread(d8, jj), NoiseSteps(d8, di, j1, j2));
  const auto i8 = hn::Add(NoiseSpread(d8, ii), NoiseSteps(d8, di, i1, i2));
  const auto level2 = NoisePermBytes(d8, hn::Add(j8, level1));
  const auto hashes = hn::BitCast(du, NoisePermLowBits(d8, hn::Add(i8, level2)));
  h[0] = hn::BitCast(di, hashes);
  h[1] = hn::BitCast(di, hn::ShiftRight<8>(hashes));
  h[2] = hn::BitCast(di, hn::ShiftRight<16>(hashes));
  h[3] = hn::BitCast(di, hn::ShiftRight<24>(hashes));
}

// Level one of two points a and b at once: each needs only perm[kk] and
// perm[kk + 1], so one table look-up serves both, and an in-lane byte
// shuffle spreads the pair over the four corners.
template <class DI, class M>
HWY_INLINE void NoiseLevel1Pair(DI di, hn::Vec<DI> kka, M k1a, M k2a, hn::Vec<DI> kkb, M k1b,
                                M k2b, hn::Vec<hn::Repartition<uint8_t, DI>>* level1a,
                                hn::Vec<hn::Repartition<uint8_t, DI>>* level1b) {
  const hn::RebindToUnsigned<DI> du;
  const hn::Repartition<uint8_t, DI> d8;
  // Bytes kka, kka + 1, kkb, kkb + 1 of every lane; the +1 in byte lanes,
  // wrapping as the corners' look-ups do.
  const auto spread = hn::Or(hn::Mul(hn::BitCast(du, kka), hn::Set(du, 0x0101u)),
                             hn::Mul(hn::BitCast(du, kkb), hn::Set(du, 0x01010000u)));
  const auto plus_one = hn::BitCast(d8, hn::Set(du, 0x01000100u));
  const auto both = NoisePermBytes(d8, hn::Add(hn::BitCast(d8, spread), plus_one));
  // Byte c of lane l picks byte 4l + step of its block: 4l + 0 or 1 for a,
  // 4l + 2 or 3 for b.
  const auto lane = hn::Mul(hn::And(hn::Iota(du, 0), hn::Set(du, 3u)), hn::Set(du, 0x04040404u));
  const auto lane_a = hn::BitCast(d8, lane);
  const auto lane_b = hn::BitCast(d8, hn::Add(lane, hn::Set(du, 0x02020202u)));
  *level1a = hn::TableLookupBytes(both, hn::Add(NoiseSteps(d8, di, k1a, k2a), lane_a));
  *level1b = hn::TableLookupBytes(both, hn::Add(NoiseSteps(d8, di, k1b, k2b), lane_b));
}
#endif

// The four corners' hashes perm[ii + a + perm[jj + b + perm[kk + c]]] with
// the corners' steps (a, b, c): (0,0,0), the two middle corners' masks,
// (1,1,1).
template <class DI, class M>
PLASMA_NOISE_PART void NoiseHashes(DI di, hn::Vec<DI> ii, hn::Vec<DI> jj, hn::Vec<DI> kk,
                                   M i1, M j1, M k1, M i2, M j2, M k2, hn::Vec<DI>* h) {
#if !PLASMA_NOISE_BYTE_TABLE
  const auto one = hn::Set(di, 1);
  h[0] = NoiseHash(di, ii, jj, kk);
  h[1] = NoiseHash(di, NoiseStep(di, ii, i1), NoiseStep(di, jj, j1), NoiseStep(di, kk, k1));
  h[2] = NoiseHash(di, NoiseStep(di, ii, i2), NoiseStep(di, jj, j2), NoiseStep(di, kk, k2));
  h[3] = NoiseHash(di, hn::Add(ii, one), hn::Add(jj, one), hn::Add(kk, one));
#else
  // Corner c lives in byte c of every 32-bit lane. Byte arithmetic wraps
  // modulo 256, which the doubled table makes equivalent to the unwrapped
  // sums.
  const hn::Repartition<uint8_t, DI> d8;
  NoiseHashesAbove(di, ii, jj, i1, j1, i2, j2,
                   NoisePermBytes(d8, hn::Add(NoiseSpread(d8, kk), NoiseSteps(d8, di, k1, k2))),
                   h);
#endif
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

// Where a point lies in its simplex: the corners' offsets, the cell
// coordinates and the middle corners' steps.
template <class DF>
struct NoiseSimplex {
  using DI = hn::RebindToSigned<DF>;
  hn::Vec<DF> x0, y0, z0, x1, y1, z1, x2, y2, z2, x3, y3, z3;
  hn::Vec<DI> ii, jj, kk;
  hn::Mask<DI> i1, j1, k1, i2, j2, k2;
};

template <class DF>
HWY_INLINE NoiseSimplex<DF> NoiseLocate(DF df, hn::Vec<DF> x, hn::Vec<DF> y, hn::Vec<DF> z) {
  const hn::RebindToSigned<DF> di;
  const auto kF3 = hn::Set(df, 0.33333334f);
  const auto kG3 = hn::Set(df, 0.16666667f);
  const auto kG3x2 = hn::Set(df, 2.0f * 0.16666667f);
  const auto kG3x3 = hn::Set(df, 3.0f * 0.16666667f);
  const auto one_f = hn::Set(df, 1.0f);

  const auto s = hn::Mul(hn::Add(hn::Add(x, y), z), kF3);
  const auto i = NoiseCell(df, hn::Add(x, s));
  const auto j = NoiseCell(df, hn::Add(y, s));
  const auto k = NoiseCell(df, hn::Add(z, s));
  const auto t = hn::Mul(hn::ConvertTo(df, hn::Add(hn::Add(i, j), k)), kG3);
  NoiseSimplex<DF> p;
  p.x0 = hn::Sub(x, hn::Sub(hn::ConvertTo(df, i), t));
  p.y0 = hn::Sub(y, hn::Sub(hn::ConvertTo(df, j), t));
  p.z0 = hn::Sub(z, hn::Sub(hn::ConvertTo(df, k), t));

  // The published branch tree as masks. Its else-branches test y0 < z0 and
  // x0 < z0 directly, which is not the negation of >= when a lane is NaN,
  // so both forms are kept.
  const auto xy = hn::Ge(p.x0, p.y0);
  const auto yz = hn::Ge(p.y0, p.z0);
  const auto xz = hn::Ge(p.x0, p.z0);
  const auto yz_lt = hn::Lt(p.y0, p.z0);
  const auto xz_lt = hn::Lt(p.x0, p.z0);
  const auto m_i1 = hn::And(xy, hn::Or(yz, xz));
  const auto m_j1 = hn::Not(hn::Or(xy, yz_lt));
  const auto m_k1 = hn::Or(hn::AndNot(hn::Or(yz, xz), xy), hn::AndNot(xy, yz_lt));
  const auto m_i2 = hn::Or(xy, hn::Not(hn::Or(yz_lt, xz_lt)));
  const auto m_j2 = hn::Or(hn::Not(xy), yz);
  const auto m_k2 = hn::Or(hn::AndNot(yz, xy), hn::AndNot(xy, hn::Or(yz_lt, xz_lt)));

  p.x1 = hn::Add(hn::Sub(p.x0, hn::IfThenElseZero(m_i1, one_f)), kG3);
  p.y1 = hn::Add(hn::Sub(p.y0, hn::IfThenElseZero(m_j1, one_f)), kG3);
  p.z1 = hn::Add(hn::Sub(p.z0, hn::IfThenElseZero(m_k1, one_f)), kG3);
  p.x2 = hn::Add(hn::Sub(p.x0, hn::IfThenElseZero(m_i2, one_f)), kG3x2);
  p.y2 = hn::Add(hn::Sub(p.y0, hn::IfThenElseZero(m_j2, one_f)), kG3x2);
  p.z2 = hn::Add(hn::Sub(p.z0, hn::IfThenElseZero(m_k2, one_f)), kG3x2);
  p.x3 = hn::Add(hn::Sub(p.x0, one_f), kG3x3);
  p.y3 = hn::Add(hn::Sub(p.y0, one_f), kG3x3);
  p.z3 = hn::Add(hn::Sub(p.z0, one_f), kG3x3);

  const auto byte = hn::Set(di, 255);
  p.ii = hn::And(i, byte);
  p.jj = hn::And(j, byte);
  p.kk = hn::And(k, byte);
  p.i1 = hn::RebindMask(di, m_i1);
  p.j1 = hn::RebindMask(di, m_j1);
  p.k1 = hn::RebindMask(di, m_k1);
  p.i2 = hn::RebindMask(di, m_i2);
  p.j2 = hn::RebindMask(di, m_j2);
  p.k2 = hn::RebindMask(di, m_k2);
  return p;
}

// The corners' contributions summed, scaled and clamped.
template <class DF>
HWY_INLINE hn::Vec<DF> NoiseTotal(DF df, const NoiseSimplex<DF>& p,
                                  const hn::Vec<hn::RebindToSigned<DF>>* h) {
  const auto n0 = NoiseCorner(df, h[0], p.x0, p.y0, p.z0);
  const auto n1 = NoiseCorner(df, h[1], p.x1, p.y1, p.z1);
  const auto n2 = NoiseCorner(df, h[2], p.x2, p.y2, p.z2);
  const auto n3 = NoiseCorner(df, h[3], p.x3, p.y3, p.z3);
  const auto n = hn::Mul(hn::Set(df, 32.0f), hn::Add(hn::Add(hn::Add(n0, n1), n2), n3));
  const auto r = hn::Add(hn::Mul(hn::Set(df, 0.5f), n), hn::Set(df, 0.5f));
  // Clamp with selects, not Min/Max, so a NaN lane stays NaN on every target.
  const auto one_f = hn::Set(df, 1.0f);
  const auto low = hn::IfThenZeroElse(hn::Lt(r, hn::Zero(df)), r);
  return hn::IfThenElse(hn::Gt(low, one_f), one_f, low);
}

template <class DF>
HWY_INLINE hn::Vec<DF> NoiseVec(DF df, hn::Vec<DF> x, hn::Vec<DF> y, hn::Vec<DF> z) {
  const hn::RebindToSigned<DF> di;
  const auto p = NoiseLocate(df, x, y, z);
  hn::Vec<decltype(di)> h[4];
  NoiseHashes(di, p.ii, p.jj, p.kk, p.i1, p.j1, p.k1, p.i2, p.j2, p.k2, h);
  return NoiseTotal(df, p, h);
}

// Two points' noise, each lane exactly NoiseVec's; on targets with byte
// shuffles the two share their first level of table look-ups.
template <class DF>
HWY_INLINE void NoiseVecPair(DF df, hn::Vec<DF> xa, hn::Vec<DF> ya, hn::Vec<DF> za,
                             hn::Vec<DF> xb, hn::Vec<DF> yb, hn::Vec<DF> zb, hn::Vec<DF>* a,
                             hn::Vec<DF>* b) {
#if !PLASMA_NOISE_BYTE_TABLE
  *a = NoiseVec(df, xa, ya, za);
  *b = NoiseVec(df, xb, yb, zb);
#else
  const hn::RebindToSigned<DF> di;
  const hn::Repartition<uint8_t, decltype(di)> d8;
  const auto pa = NoiseLocate(df, xa, ya, za);
  const auto pb = NoiseLocate(df, xb, yb, zb);
  hn::Vec<decltype(d8)> level1a, level1b;
  NoiseLevel1Pair(di, pa.kk, pa.k1, pa.k2, pb.kk, pb.k1, pb.k2, &level1a, &level1b);
  hn::Vec<decltype(di)> h[4];
  NoiseHashesAbove(di, pa.ii, pa.jj, pa.i1, pa.j1, pa.i2, pa.j2, level1a, h);
  *a = NoiseTotal(df, pa, h);
  NoiseHashesAbove(di, pb.ii, pb.jj, pb.i1, pb.j1, pb.i2, pb.j2, level1b, h);
  *b = NoiseTotal(df, pb, h);
#endif
}

#undef PLASMA_NOISE_BYTE_TABLE
#undef PLASMA_NOISE_PART

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace noise_simd
HWY_AFTER_NAMESPACE();

#endif  // PLASMA_NOISE_SIMD_INL_H_
