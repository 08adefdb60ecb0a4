// The batch noise against the scalar reference, on every instruction set
// compiled in that this processor runs, so the portable path is checked on
// a machine that would normally pick a wider one.
#include <gtest/gtest.h>


#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "noise/Noise.h"
#include "tests/noise/NoiseTestSupport.h"
#include "tests/support/EachSimdTarget.h"

using noise_test::Bits;
using noise_test::FromBits;

namespace {

struct Points {
  std::vector<float> x, y, z;
  void Add(float a, float b, float c) {
    x.push_back(a);
    y.push_back(b);
    z.push_back(c);
  }
  size_t size() const { return x.size(); }
};

using simd_test::ForEachTarget;
using simd_test::IsPortable;

// Bit for bit, except that any NaN equals any NaN: the compiler may reorder
// the scalar's sign flips and additions in ways that only change a NaN's
// sign or payload.
// The portable targets emulate every lane in plain code, some hundred times
// slower under the sanitizers, so they see every 7th point only.
void ExpectBatchMatchesScalar(const Points& all, const char* what) {
  Points sparse;
  for (size_t i = 0; i < all.size(); i += 7) sparse.Add(all.x[i], all.y[i], all.z[i]);
  ForEachTarget([&](int64_t target) {
    const Points& p = IsPortable(target) ? sparse : all;
    std::vector<float> got(p.size());
    ofNoiseBatch(p.x.data(), p.y.data(), p.z.data(), got.data(), p.size());
    int bad = 0;
    for (size_t i = 0; i < p.size(); ++i) {
      const float want = ofNoise(p.x[i], p.y[i], p.z[i]);
      if (!noise_test::SameNoise(got[i], want) && ++bad <= 5)
        ADD_FAILURE() << what << " at " << std::hexfloat << p.x[i] << " " << p.y[i] << " "
                      << p.z[i] << ": batch " << got[i] << " scalar " << want;
    }
    EXPECT_EQ(bad, 0) << what;
  });
}

// Several threads at once, the first of them also the process's first call
// into the dispatcher: every thread gets the scalar's bits.
TEST(NoiseBatch, GivesTheSameBitsOnConcurrentThreads) {
  constexpr size_t kN = 4096;
  std::vector<float> x(kN), y(kN), z(kN), want(kN);
  for (size_t i = 0; i < kN; ++i) {
    x[i] = 0.013f * static_cast<float>(i) - 20.0f;
    y[i] = 3.0f - 0.007f * static_cast<float>(i);
    z[i] = 0.5f * static_cast<float>(i % 97);
    want[i] = ofNoise(x[i], y[i], z[i]);
  }
  std::vector<std::vector<float>> got(4, std::vector<float>(kN));
  std::vector<std::thread> threads;
  for (auto& out : got) {
    threads.emplace_back(
        [&x, &y, &z, &out] { ofNoiseBatch(x.data(), y.data(), z.data(), out.data(), kN); });
  }
  for (auto& t : threads) t.join();
  for (const auto& out : got)
    for (size_t i = 0; i < kN; ++i) ASSERT_EQ(Bits(out[i]), Bits(want[i])) << i;
}

TEST(NoiseBatch, MatchesTheReferenceVectors) {
  const auto vectors = noise_test::LoadVectors();
  ASSERT_EQ(vectors.size(), 2990u);
  Points p;
  for (const auto& v : vectors) p.Add(v.x, v.y, v.z);
  ForEachTarget([&](int64_t) {
    std::vector<float> got(p.size());
    ofNoiseBatch(p.x.data(), p.y.data(), p.z.data(), got.data(), p.size());
    for (size_t i = 0; i < p.size(); ++i)
      ASSERT_EQ(Bits(got[i]), Bits(vectors[i].noise)) << vectors[i].line;
  });
}

TEST(NoiseBatch, MatchesScalarOnRandomPointsOfEveryMagnitude) {
  std::mt19937 rng(20240611);
  Points p;
  const float ranges[] = {1.0f, 8.0f, 300.0f, 1e4f, 1e6f, 3e7f, 5e9f, 1e38f};
  for (float r : ranges) {
    std::uniform_real_distribution<float> u(-r, r);
    for (int i = 0; i < 120000; ++i) p.Add(u(rng), u(rng), u(rng));
  }
  ExpectBatchMatchesScalar(p, "uniform");
}

// Neighbouring points, as the plasma samples them: most blocks of lanes lie
// in one cell, whose corner hashes are then looked up once for all of them,
// and the rest straddle a face by one lane or more. Clusters start at
// random places and on cell faces, spaced finely and coarsely, so every
// simplex of a shared cell is met.
TEST(NoiseBatch, MatchesScalarWhereNeighboursShareACell) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> place(-300.0f, 300.0f);
  Points p;
  for (int cluster = 0; cluster < 600; ++cluster) {
    float x = place(rng), y = place(rng), z = place(rng);
    if (cluster % 3 == 0) x = std::round(x) - 0.02f;  // across a face in x
    const float step = cluster % 2 == 0 ? 0.003f : 0.04f;
    for (int k = 0; k < 128; ++k)
      p.Add(x + step * static_cast<float>(k % 16), y + step * static_cast<float>(k / 16 % 4),
            z + step * static_cast<float>(k / 64));
  }
  ExpectBatchMatchesScalar(p, "neighbours");
}

// Arbitrary bit patterns: NaN with any payload, infinities, subnormals,
// the whole exponent range.
TEST(NoiseBatch, MatchesScalarOnArbitraryBitPatterns) {
  std::mt19937 rng(7);
  Points p;
  for (int i = 0; i < 400000; ++i) p.Add(FromBits(rng()), FromBits(rng()), FromBits(rng()));
  ExpectBatchMatchesScalar(p, "bit patterns");
}

// Where the branchy scalar and the masked SIMD code are most likely to part:
// on cell faces (the rounding-down rule at 0 and at negative integers), on
// simplex ties (equal offsets) and next to both, plus the saturation edges
// of the cell coordinate.
TEST(NoiseBatch, MatchesScalarOnFacesTiesAndEdges) {
  std::vector<float> base;
  for (int k = -12; k <= 12; ++k) base.push_back(static_cast<float>(k) / 6.0f);
  for (float b : {-256.0f, 255.5f, 8388608.5f}) base.push_back(b);
  const float edges[] = {0.0f,          -0.0f,          16777216.0f,    -16777216.0f,
                         2147483520.0f, 2147483648.0f,  -2147483648.0f, -2147483904.0f,
                         1e30f,         -1e30f,         std::numeric_limits<float>::max(),
                         std::numeric_limits<float>::denorm_min(),
                         -std::numeric_limits<float>::denorm_min(),
                         std::numeric_limits<float>::min(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN()};
  std::vector<float> values;
  for (float b : base) {
    values.push_back(b);
    values.push_back(std::nextafter(b, -INFINITY));
    values.push_back(std::nextafter(b, INFINITY));
  }
  for (float e : edges) values.push_back(e);

  Points p;
  for (float a : values)
    for (float b : values)
      for (float c : values) p.Add(a, b, c);
  ExpectBatchMatchesScalar(p, "faces and ties");
}

// Every length around the vector width, from unaligned starts, written in
// place over x: exactly n results, nothing past them touched.
TEST(NoiseBatch, HandlesEveryLengthInPlaceWithoutOverrun) {
  constexpr size_t kMax = 70;
  constexpr float kGuard = -123.0f;
  ForEachTarget([&](int64_t) {
    ofNoiseBatch(nullptr, nullptr, nullptr, nullptr, 0);
    for (size_t offset = 0; offset < 3; ++offset) {
      for (size_t n = 0; n <= kMax; ++n) {
        std::vector<float> x(offset + kMax + 1, kGuard), y(x.size()), z(x.size());
        for (size_t i = 0; i < n; ++i) {
          x[offset + i] = 0.37f * static_cast<float>(i) - 3.0f;
          y[offset + i] = 1.5f - 0.11f * static_cast<float>(i);
          z[offset + i] = 0.05f * static_cast<float>(i * i);
        }
        const std::vector<float> x_in = x;
        ofNoiseBatch(x.data() + offset, y.data() + offset, z.data() + offset, x.data() + offset,
                     n);
        for (size_t i = 0; i < n; ++i)
          ASSERT_EQ(Bits(x[offset + i]),
                    Bits(ofNoise(x_in[offset + i], y[offset + i], z[offset + i])))
              << "n " << n << " i " << i;
        for (size_t i = 0; i < offset; ++i) ASSERT_EQ(x[i], kGuard);
        for (size_t i = offset + n; i < x.size(); ++i) ASSERT_EQ(x[i], kGuard) << "n " << n;
      }
    }
  });
}

}  // namespace
