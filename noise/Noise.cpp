// The scalar noise: the reference every SIMD path is checked against, so it
// is written step by step in the published order of operations.
#include "noise/Noise.h"

#include <cstdint>

#include "noise/NoisePermutation.h"

namespace {

constexpr float kF3 = 0.33333334f;  // 1/3 rounded to single precision
constexpr float kG3 = 0.16666667f;  // 1/6 rounded to single precision

// Truncation toward zero that saturates instead of being undefined, then the
// published rounding-down rule (minus one unless v > 0). Wrapping through
// uint32_t keeps INT32_MIN - 1 defined.
uint32_t Cell(float v) {
  uint32_t t;
  if (v != v) {
    t = 0;
  } else if (v >= 2147483648.0f) {
    t = static_cast<uint32_t>(INT32_MAX);
  } else if (v < -2147483648.0f) {
    t = static_cast<uint32_t>(INT32_MIN);
  } else {
    t = static_cast<uint32_t>(static_cast<int32_t>(v));
  }
  return v > 0.0f ? t : t - 1u;
}

float AsFloat(uint32_t wrapped) { return static_cast<float>(static_cast<int32_t>(wrapped)); }

float Grad(int32_t hash, float x, float y, float z) {
  const int32_t h = hash & 15;
  const float u = h < 8 ? x : y;
  const float v = h < 4 ? y : (h == 12 || h == 14 ? x : z);
  return ((h & 1) ? -u : u) + ((h & 2) ? -v : v);
}

float Corner(int32_t hash, float x, float y, float z) {
  float t = 0.6f - x * x - y * y - z * z;
  if (t < 0.0f) return 0.0f;
  t *= t;
  return t * t * Grad(hash, x, y, z);
}

}  // namespace

float ofNoise(float x, float y, float z) {
  const float s = (x + y + z) * kF3;
  const uint32_t i = Cell(x + s);
  const uint32_t j = Cell(y + s);
  const uint32_t k = Cell(z + s);
  const float t = AsFloat(i + j + k) * kG3;
  const float x0 = x - (AsFloat(i) - t);
  const float y0 = y - (AsFloat(j) - t);
  const float z0 = z - (AsFloat(k) - t);

  uint32_t i1, j1, k1, i2, j2, k2;
  if (x0 >= y0) {
    if (y0 >= z0) {
      i1 = 1; j1 = 0; k1 = 0; i2 = 1; j2 = 1; k2 = 0;
    } else if (x0 >= z0) {
      i1 = 1; j1 = 0; k1 = 0; i2 = 1; j2 = 0; k2 = 1;
    } else {
      i1 = 0; j1 = 0; k1 = 1; i2 = 1; j2 = 0; k2 = 1;
    }
  } else {
    if (y0 < z0) {
      i1 = 0; j1 = 0; k1 = 1; i2 = 0; j2 = 1; k2 = 1;
    } else if (x0 < z0) {
      i1 = 0; j1 = 1; k1 = 0; i2 = 0; j2 = 1; k2 = 1;
    } else {
      i1 = 0; j1 = 1; k1 = 0; i2 = 1; j2 = 1; k2 = 0;
    }
  }

  const float x1 = x0 - static_cast<float>(i1) + kG3;
  const float y1 = y0 - static_cast<float>(j1) + kG3;
  const float z1 = z0 - static_cast<float>(k1) + kG3;
  const float x2 = x0 - static_cast<float>(i2) + 2.0f * kG3;
  const float y2 = y0 - static_cast<float>(j2) + 2.0f * kG3;
  const float z2 = z0 - static_cast<float>(k2) + 2.0f * kG3;
  const float x3 = x0 - 1.0f + 3.0f * kG3;
  const float y3 = y0 - 1.0f + 3.0f * kG3;
  const float z3 = z0 - 1.0f + 3.0f * kG3;

  const int32_t* perm = noise::kPerm.v;
  const uint32_t ii = i & 255u;
  const uint32_t jj = j & 255u;
  const uint32_t kk = k & 255u;
  const int32_t h0 = perm[ii + perm[jj + perm[kk]]];
  const int32_t h1 = perm[ii + i1 + perm[jj + j1 + perm[kk + k1]]];
  const int32_t h2 = perm[ii + i2 + perm[jj + j2 + perm[kk + k2]]];
  const int32_t h3 = perm[ii + 1 + perm[jj + 1 + perm[kk + 1]]];

  const float n0 = Corner(h0, x0, y0, z0);
  const float n1 = Corner(h1, x1, y1, z1);
  const float n2 = Corner(h2, x2, y2, z2);
  const float n3 = Corner(h3, x3, y3, z3);
  const float n = 32.0f * (n0 + n1 + n2 + n3);
  const float r = 0.5f * n + 0.5f;
  // Cannot change an in-range result; bounds what imprecise cell arithmetic
  // far from the origin might give. A NaN fails both tests and passes on.
  if (r < 0.0f) return 0.0f;
  if (r > 1.0f) return 1.0f;
  return r;
}
