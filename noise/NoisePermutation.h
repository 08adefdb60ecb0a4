// The hash table shared by the scalar and the SIMD noise, internal to the
// noise and to the kernels that inline its SIMD form.
//
// Ownership: a constant with static storage; nobody frees or writes it.
// Threads: [thread-safe] Read-only; constant-initialised, so it is ready
// before any dynamic initialiser runs.
// Errors: none.
#pragma once

#include <cstdint>

namespace noise_detail {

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

}  // namespace noise_detail
