// The constant tables of the noise, internal to it and to the kernels that
// inline its SIMD form: the hash tables shared by the scalar and the SIMD
// noise, all three built at compile time from the one reference
// permutation so that they cannot drift apart, and the simplex's corners.
//
// Ownership: constants with static storage; nobody frees or writes them.
// Threads: [thread-safe] Read-only; constant-initialised, so they are ready
// before any dynamic initialiser runs.
// Errors: none.
#pragma once

#include <cstdint>

namespace noise {

// The reference permutation of 0..255 stored twice in a row, so that
// v[a + v[b]] with a, b in 0..256 needs no further wrap. int32 entries
// because the SIMD path gathers 32-bit lanes.
struct PermTable {
  int32_t v[512];
};
extern const PermTable kPerm;

// The same permutation once, as bytes, in sixteen rows of sixteen for
// in-register table lookups; 16-byte aligned.
struct PermBytes {
  uint8_t v[256];
};
extern const PermBytes kPermBytes;

// The hash's low four bits, all the gradient reads, for the last of the
// three look-ups: byte b of row r holds perm[32r + b] & 15 in its low
// nibble and perm[32r + 16 + b] & 15 in its high one, so the look-up needs
// eight rows instead of sixteen; 16-byte aligned.
struct PermNibbles {
  uint8_t v[128];
};
extern const PermNibbles kPermNibbles;

// The vertices (4a + 2b + c for steps a, b, c along i, j, k) of a simplex's
// two middle corners, from its order code 4 (x0 >= y0) + 2 (y0 >= z0) +
// (x0 >= z0): the second corner's in byte code, the third's in byte
// 8 + code; 16-byte aligned.
struct CornerVertices {
  uint8_t v[16];
};
extern const CornerVertices kCornerVertices;

}  // namespace noise
