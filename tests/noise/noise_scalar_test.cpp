/*
 * Checks ofNoise one point at a time against stored vectors, then for range and repeatability on
 * extreme, infinite and NaN arguments. The permutation table kPerm is checked on its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "noise/Noise.h"
#include "noise/NoisePermutation.h"
#include "tests/noise/NoiseTestSupport.h"

using noise_test::Bits;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kMax = std::numeric_limits<float>::max();
constexpr float kDenorm = std::numeric_limits<float>::denorm_min();

TEST(NoiseScalar, MatchesEveryReferenceVectorBitForBit) {
  const auto vectors = noise_test::LoadVectors();
  // An unreadable file or a malformed line gives an empty list, which the loop below would pass
  // without comparing anything.
  ASSERT_EQ(vectors.size(), 2990u) << "cannot read " PLASMA_TEST_DATA_DIR "/noise-vectors.tsv";
  int mismatches = 0;
  for (const auto& v : vectors) {
    const float got = ofNoise(v.x, v.y, v.z);
    if (Bits(got) != Bits(v.noise) && ++mismatches <= 10)
      ADD_FAILURE() << v.line << "  got " << std::hexfloat << got;
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(NoiseScalar, PermutationIsTheReferenceTableStoredTwice) {
  const int32_t* p = noise::kPerm.v;
  std::vector<int> seen(256, 0);
  for (int i = 0; i < 256; ++i) {
    // Out-of-range values must stop the test here, because the value becomes the index into seen.
    ASSERT_GE(p[i], 0);
    ASSERT_LE(p[i], 255);
    ++seen[static_cast<size_t>(p[i])];
    EXPECT_EQ(p[i + 256], p[i]) << i;
  }
  // 256 values in range, each seen once, make a permutation. The two fixed ends below also pin its
  // order at those places.
  for (int v = 0; v < 256; ++v) EXPECT_EQ(seen[static_cast<size_t>(v)], 1) << v;
  EXPECT_EQ(p[0], 151);
  EXPECT_EQ(p[255], 180);
}

// Beyond the published method's range the result is still defined: finite
// arguments always give a value in [0, 1], never NaN; with infinities or
// NaN the result is NaN or a value in [0, 1]; the same arguments always give
// the same bits.
TEST(NoiseScalar, HostileArgumentsGiveDefinedResults) {
  // 2147483520 is the last float below 2^31 and -2147483904 the first below -2^31, so both sides
  // of the int32 limits are tried in every argument.
  const float specials[] = {0.0f,   -0.0f,          1.0f,           -1.0f,         kDenorm,
                            -kDenorm, 2147483520.0f, 2147483648.0f, -2147483648.0f, -2147483904.0f,
                            4.2e9f,  -4.2e9f,       1e30f,          -1e30f,        kMax,
                            -kMax,   kInf,          -kInf,          kNaN,          16777217.0f};
  for (float x : specials) {
    for (float y : specials) {
      for (float z : specials) {
        const float r = ofNoise(x, y, z);
        const bool finite = std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
        if (finite) {
          ASSERT_TRUE(r >= 0.0f && r <= 1.0f) << x << " " << y << " " << z << " -> " << r;
        } else {
          ASSERT_TRUE(std::isnan(r) || (r >= 0.0f && r <= 1.0f)) << x << " " << y << " " << z;
        }
        ASSERT_TRUE(noise_test::SameNoise(r, ofNoise(x, y, z)));
      }
    }
  }
  // Stricter than the loop, which accepts an ordinary value for a NaN argument.
  EXPECT_TRUE(std::isnan(ofNoise(kNaN, 0.5f, 0.5f)));
  EXPECT_TRUE(std::isnan(ofNoise(0.5f, 0.5f, kNaN)));
}

}  // namespace
