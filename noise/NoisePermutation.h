// The hash tables shared by the scalar and the SIMD noise, internal to the
// noise and to the kernels that inline its SIMD form. All three are built
// at compile time from the one reference permutation, so they cannot drift
// apart.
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

}  // namespace noise
