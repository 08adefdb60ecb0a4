// The four corner hashes of a vector of points, for noise/NoiseSimd-inl.h
// only (it includes this file and relies on its two macros). On targets
// with byte shuffles:
//   - when every lane of a block lies in one cell, or in the cells of its
//     first and last lane (neighbouring pixels mostly do), the eight hashes
//     of each cell's cube come from fourteen plain look-ups and one byte
//     shuffle per cell puts every lane's four corners in place;
//   - otherwise the permutation look-ups of all four corners share a vector
//     and go through sixteen 16-entry shuffles instead of twelve 32-bit
//     gathers (about 1.8x faster on AVX2); the last level needs only the
//     low four bits of the hash, so it reads a table of nibbles in eight
//     shuffles, and a pair of points shares the first level, which needs
//     only two entries per point.
// The portable targets keep the gathers.
//
// Re-entrant per target the way Highway's -inl headers are; the tables it
// reads are constants of noise/NoisePermutation.h.
//
// Ownership: no state. Threads: [thread-safe] Pure. Errors: none thrown.

#if defined(PLASMA_NOISE_HASH_SIMD_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef PLASMA_NOISE_HASH_SIMD_INL_H_
#undef PLASMA_NOISE_HASH_SIMD_INL_H_
#else
#define PLASMA_NOISE_HASH_SIMD_INL_H_
#endif

#include <cstddef>
#include <cstdint>

#include <hwy/highway.h>

#include "noise/NoisePermutation.h"

HWY_BEFORE_NAMESPACE();
namespace noise {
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

// The portable targets emulate byte shuffles lane by lane, where plain
// lookups are cheaper (and one-lane vectors cannot hold a 16-byte table).
#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128
#define PLASMA_NOISE_BYTE_TABLE 0
#else
#define PLASMA_NOISE_BYTE_TABLE 1
#endif

// Byte c of every lane: the vertex 4a + 2b + c of corner c, given the
// middle corners' steps as masks.
template <class DI, class M>
HWY_INLINE hn::Vec<DI> NoiseCornerVertices(DI di, M i1, M j1, M k1, M i2, M j2, M k2) {
  const hn::RebindToUnsigned<DI> du;
  const auto bits = [&](M m, uint32_t value) {
    return hn::And(hn::BitCast(du, hn::VecFromMask(di, m)), hn::Set(du, value));
  };
  const auto second = hn::Or(hn::Or(bits(i1, 0x400u), bits(j1, 0x200u)), bits(k1, 0x100u));
  const auto third =
      hn::Or(hn::Or(bits(i2, 0x40000u), bits(j2, 0x20000u)), bits(k2, 0x10000u));
  return hn::BitCast(di, hn::Or(hn::Or(second, third), hn::Set(du, 0x07000000u)));
}

#if !PLASMA_NOISE_BYTE_TABLE

// a plus the step of one corner along one axis: bit kBit of the corners'
// vertices (see NoiseHashes).
template <int kBit, class DI>
HWY_INLINE hn::Vec<DI> NoiseStep(DI di, hn::Vec<DI> a, hn::Vec<DI> corners) {
  return hn::Add(a, hn::And(hn::ShiftRight<kBit>(corners), hn::Set(di, 1)));
}

// perm[a + perm[b + perm[c]]], one level at a time.
template <class DI>
HWY_INLINE hn::Vec<DI> NoiseHash(DI di, hn::Vec<DI> a, hn::Vec<DI> b, hn::Vec<DI> c) {
  const int32_t* perm = kPerm.v;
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
  return hn::TableLookupBytes(hn::LoadDup128(d8, kPermBytes.v + 16 * row), low);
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

// Byte c of every lane: the vertex of corner c, from the simplex's order
// (x0 >= y0, y0 >= z0, x0 >= z0) through kCornerVertices: one byte shuffle
// instead of the branch tree's mask logic. Lanes with a NaN offset follow
// the tree's else-branches differently, which changes nothing: their
// result is NaN whichever corners they take.
template <class DI, class M>
HWY_INLINE hn::Vec<DI> NoiseCornersOfOrder(DI di, M xy, M yz, M xz) {
  const hn::RebindToUnsigned<DI> du;
  const hn::Repartition<uint8_t, DI> d8;
  const auto bits = [&](M m, uint32_t value) {
    return hn::And(hn::BitCast(du, hn::VecFromMask(di, m)), hn::Set(du, value));
  };
  // The order's code in byte 1 and, plus 8, in byte 2; bytes 0 and 3 index
  // nothing (high bit set) and read 0.
  const auto code = hn::Or(hn::Or(bits(xy, 0x00040400u), bits(yz, 0x00020200u)),
                           hn::Or(bits(xz, 0x00010100u), hn::Set(du, 0x80080080u)));
  const auto table = hn::LoadDup128(d8, kCornerVertices.v);
  const auto middle = hn::BitCast(du, hn::TableLookupBytes(table, hn::BitCast(d8, code)));
  return hn::BitCast(di, hn::Or(middle, hn::Set(du, 0x07000000u)));
}

// Byte 4l of its block in all four bytes of lane l: the in-lane
// broadcast pattern of a byte shuffle.
template <class D8>
HWY_INLINE hn::Vec<D8> NoiseLaneBytes(D8 d8) {
  const hn::Repartition<uint32_t, D8> du;
  return hn::BitCast(d8, hn::Mul(hn::And(hn::Iota(du, 0), hn::Set(du, 3u)),
                                 hn::Set(du, 0x04040404u)));
}

// A cell coordinate (0..255) copied into all four bytes of its lane.
template <class D8, class VI>
HWY_INLINE hn::Vec<D8> NoiseSpread(D8 d8, VI v) {
  return hn::TableLookupBytes(hn::BitCast(d8, v), NoiseLaneBytes(d8));
}

// Per lane the four corners' steps along one axis, 0 or 1 in byte c: bit
// kBit (2 for i, 1 for j, 0 for k) of each corner's vertex. What the shift
// brings in from the byte above is masked off.
template <int kBit, class D8, class VI>
HWY_INLINE hn::Vec<D8> NoiseSteps(D8 d8, VI corners) {
  const hn::RebindToUnsigned<hn::DFromV<VI>> du;
  return hn::BitCast(d8, hn::And(hn::ShiftRight<kBit>(hn::BitCast(du, corners)),
                                 hn::Set(du, 0x01010101u)));
}

#endif

#if PLASMA_NOISE_BYTE_TABLE
// Levels two and three of the four corners' hashes, given level one
// (perm[kk + c] in byte c of every lane).
template <class DI>
HWY_INLINE void NoiseHashesAbove(DI di, hn::Vec<DI> ii, hn::Vec<DI> jj, hn::Vec<DI> corners,
                                 hn::Vec<hn::Repartition<uint8_t, DI>> level1, hn::Vec<DI>* h) {
  const hn::RebindToUnsigned<DI> du;
  const hn::Repartition<uint8_t, DI> d8;
  const auto j8 = hn::Add(NoiseSpread(d8, jj), NoiseSteps<1>(d8, corners));
  const auto i8 = hn::Add(NoiseSpread(d8, ii), NoiseSteps<2>(d8, corners));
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
template <class DI>
HWY_INLINE void NoiseLevel1Pair(DI /*di*/, hn::Vec<DI> kka, hn::Vec<DI> corners_a, hn::Vec<DI> kkb,
                                hn::Vec<DI> corners_b,
                                hn::Vec<hn::Repartition<uint8_t, DI>>* level1a,
                                hn::Vec<hn::Repartition<uint8_t, DI>>* level1b) {
  const hn::RebindToUnsigned<DI> du;
  const hn::Repartition<uint8_t, DI> d8;
  // Bytes kka, kka + 1, kkb, kkb + 1 of every lane; the +1 in byte lanes,
  // wrapping as the corners' look-ups do.
  const auto lane = NoiseLaneBytes(d8);
  const auto lane_b = hn::Add(lane, hn::BitCast(d8, hn::Set(du, 0x02020202u)));
  const auto pair = hn::BitCast(d8, hn::Or(kka, hn::ShiftLeft<16>(kkb)));
  const auto spread = hn::TableLookupBytes(
      pair, hn::BitCast(d8, hn::Or(hn::And(hn::BitCast(du, lane), hn::Set(du, 0xffffu)),
                                   hn::And(hn::BitCast(du, lane_b), hn::Set(du, 0xffff0000u)))));
  const auto plus_one = hn::BitCast(d8, hn::Set(du, 0x01000100u));
  const auto both = NoisePermBytes(d8, hn::Add(spread, plus_one));
  // Byte c of lane l picks byte 4l + step of its block: 4l + 0 or 1 for a,
  // 4l + 2 or 3 for b.
  *level1a = hn::TableLookupBytes(both, hn::Add(NoiseSteps<0>(d8, corners_a), lane));
  *level1b = hn::TableLookupBytes(both, hn::Add(NoiseSteps<0>(d8, corners_b), lane_b));
}

// The cells of the first and the last lane, as keys ii | jj << 8 | kk << 16,
// and whether every lane lies in one of the two. Neighbouring pixels
// mostly do: the plasma samples a field whose cells span many pixels, so a
// block of them lies in one cell or straddles one face.
template <class DI>
struct NoiseCellPair {
  HWY_INLINE NoiseCellPair() {}  // in the target's region: see NoiseSimplex
  int32_t first, last;
  hn::Mask<DI> in_last;
};

template <class DI>
HWY_INLINE bool NoiseInTwoCells(DI di, hn::Vec<DI> ii, hn::Vec<DI> jj, hn::Vec<DI> kk,
                                NoiseCellPair<DI>* cells) {
  const auto key = hn::Or(hn::Or(ii, hn::ShiftLeft<8>(jj)), hn::ShiftLeft<16>(kk));
  cells->first = hn::GetLane(key);
  cells->last = hn::ExtractLane(key, hn::Lanes(di) - 1);
  cells->in_last = hn::Eq(key, hn::Set(di, cells->last));
  return hn::AllTrue(di, hn::Or(cells->in_last, hn::Eq(key, hn::Set(di, cells->first))));
}

// The hashes of the eight vertices (a, b, c) of one cell's cube, vertex
// 4a + 2b + c in byte 4a + 2b + c, from plain look-ups: fourteen loads
// instead of two vectors of byte shuffles.
HWY_INLINE uint64_t NoiseCubeHashes(uint32_t key) {
  const int32_t* perm = kPerm.v;
  const uint32_t i = key & 255u;
  const uint32_t j = (key >> 8) & 255u;
  const uint32_t k = key >> 16;
  const auto at = [perm](uint32_t index) { return static_cast<uint32_t>(perm[index]); };
  const uint32_t k0 = at(k);
  const uint32_t k1 = at(k + 1);
  const uint32_t jk[4] = {at(j + k0), at(j + k1), at(j + 1 + k0), at(j + 1 + k1)};
  const auto row = [&](uint32_t a) {
    return at(a + jk[0]) | at(a + jk[1]) << 8 | at(a + jk[2]) << 16 | at(a + jk[3]) << 24;
  };
  return uint64_t{row(i)} | uint64_t{row(i + 1)} << 32;
}

// The four corners' hashes of points that lie in the two cells: each cube's
// hashes shuffled into place, then each lane picks its cell's.
template <class DI>
HWY_INLINE void NoiseHashesInCells(DI di, const NoiseCellPair<DI>& cells, hn::Vec<DI> corners,
                                   hn::Vec<DI>* h) {
  const hn::RebindToUnsigned<DI> du;
  const hn::Repartition<uint8_t, DI> d8;
  const hn::Repartition<uint64_t, DI> d64;
  const auto vertices = hn::BitCast(d8, corners);
  const auto cube = [&](int32_t key) {
    const auto hashes = hn::Set(d64, NoiseCubeHashes(static_cast<uint32_t>(key)));
    return hn::BitCast(di, hn::TableLookupBytes(hn::BitCast(d8, hashes), vertices));
  };
  auto in_cells = cube(cells.first);
  // Mostly one cell: then its cube alone.
  if (cells.last != cells.first) {
    in_cells = hn::IfThenElse(cells.in_last, cube(cells.last), in_cells);
  }
  const auto hashes = hn::BitCast(du, in_cells);
  h[0] = hn::BitCast(di, hashes);
  h[1] = hn::BitCast(di, hn::ShiftRight<8>(hashes));
  h[2] = hn::BitCast(di, hn::ShiftRight<16>(hashes));
  h[3] = hn::BitCast(di, hn::ShiftRight<24>(hashes));
}
#endif

// The four corners' hashes perm[ii + a + perm[jj + b + perm[kk + c]]], where
// byte c of each lane of corners holds corner c's vertex 4a + 2b + c: 0
// for the first corner, 7 for the last, the middle corners' in between.
template <class DI>
PLASMA_NOISE_PART void NoiseHashes(DI di, hn::Vec<DI> ii, hn::Vec<DI> jj, hn::Vec<DI> kk,
                                   hn::Vec<DI> corners, hn::Vec<DI>* h) {
#if !PLASMA_NOISE_BYTE_TABLE
  const auto one = hn::Set(di, 1);
  h[0] = NoiseHash(di, ii, jj, kk);
  h[1] = NoiseHash(di, NoiseStep<10>(di, ii, corners), NoiseStep<9>(di, jj, corners),
                   NoiseStep<8>(di, kk, corners));
  h[2] = NoiseHash(di, NoiseStep<18>(di, ii, corners), NoiseStep<17>(di, jj, corners),
                   NoiseStep<16>(di, kk, corners));
  h[3] = NoiseHash(di, hn::Add(ii, one), hn::Add(jj, one), hn::Add(kk, one));
#else
  // Corner c lives in byte c of every 32-bit lane. Byte arithmetic wraps
  // modulo 256, which the doubled table makes equivalent to the unwrapped
  // sums.
  const hn::Repartition<uint8_t, DI> d8;
  NoiseHashesAbove(di, ii, jj, corners,
                   NoisePermBytes(d8, hn::Add(NoiseSpread(d8, kk), NoiseSteps<0>(d8, corners))),
                   h);
#endif
}

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace noise
HWY_AFTER_NAMESPACE();

#endif  // PLASMA_NOISE_HASH_SIMD_INL_H_
