// 3-D simplex noise mapped to 0..1: the field the plasma samples for its
// palette place and its brightness.
//
// The values are fixed bit for bit, not merely "a simplex noise": the scalar
// ofNoise is the reference, and ofNoiseBatch gives exactly the same bits for
// every input, except that a NaN result's sign and payload are not fixed
// (the SIMD instruction set is chosen at run time; every path matches). In
// single precision, with no contraction into fused multiply-add:
//   - skew F3 = 0.33333334f, unskew G3 = 0.16666667f;
//   - cell coordinate of a skewed value v: truncated toward zero, minus one
//     when v is not greater than zero (so 0 gives -1 and -1 gives -2);
//   - hash perm[i + perm[j + perm[k]]] over the reference permutation stored
//     twice, gradient from the hash's low four bits, t^4 falloff with
//     t = 0.6 - |d|^2, nothing from a corner whose t < 0;
//   - result 0.5 * (32 * (n0 + n1 + n2 + n3)) + 0.5, summed left to right.
//
// Arguments outside the range where the published method is defined give a
// defined result as well, never undefined behaviour:
//   - the truncation saturates: NaN gives 0, 2^31 or more gives INT32_MAX,
//     less than -2^31 gives INT32_MIN (then the minus-one rule applies);
//   - every integer sum wraps modulo 2^32, and a cell coordinate is reduced
//     to 0..255 by its low eight bits;
//   - the result is clamped into [0, 1]; a NaN result (from NaN or infinite
//     arguments) is returned as NaN, which the caller must handle.
// For finite arguments the result lies within [0, 1]; at a given point it is
// continuous in all three arguments wherever the cell arithmetic is exact
// (magnitudes well below 2^24).
//
// Ownership: the functions keep no state and allocate nothing; the caller
// owns every array passed in.
// Threads: [thread-safe] Both functions are pure and may run on any number
// of threads at once.
// Errors: nothing is thrown.
#pragma once

#include <cstddef>

// [thread-safe] The noise at (x, y, z), in [0, 1] or NaN.
float ofNoise(float x, float y, float z);

// [thread-safe] out[i] = ofNoise(x[i], y[i], z[i]) for i < n, several points
// at a time. out may be the same array as x, y or z but must not overlap them
// otherwise. With n == 0 nothing is read or written and the pointers may be
// null.
void ofNoiseBatch(const float* x, const float* y, const float* z, float* out, size_t n);
