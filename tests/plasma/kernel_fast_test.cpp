// The SIMD sampler against the scalar one, on every instruction set compiled
// in that this processor runs: the same index and brightness bits (any NaN
// equal to any NaN) for ordinary and hostile frames and positions, and for
// every block length.
#include <gtest/gtest.h>


#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "plasma/PlasmaKernel.h"
#include "tests/support/EachSimdTarget.h"

using plasma_kernel::BrightnessFactor;
using plasma_kernel::Dim;
using plasma_kernel::LoopModulo;
using plasma_kernel::LoopPositionsFast;
using plasma_kernel::MakeLoopModulo;
using plasma_kernel::PaintFromTableFast;
using plasma_kernel::PaletteIndex;
using plasma_kernel::PlasmaFrame;
using plasma_kernel::Remainder;
using plasma_kernel::SamplePixelsFast;
using plasma_kernel::SamplePixelsScalar;
using plasma_kernel::Unpack;

namespace {

constexpr float kInfF = std::numeric_limits<float>::infinity();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

bool Same(float a, float b) { return Bits(a) == Bits(b) || (std::isnan(a) && std::isnan(b)); }

using simd_test::ForEachTarget;

pixel At(float x, float y, float z) {
  pixel p{};
  p.x = x;
  p.y = y;
  p.z = z;
  return p;
}

PlasmaFrame DefaultFrame() {
  // scale 0.2, change rates 0.1, fullBright 0.4, fullDark 0.2, 2.5 s after
  // the first frame, a 16-colour loop rolled by a quarter.
  const double s = 0.2 / 400.0;
  return PlasmaFrame{s, (0.1 * (10.0 * s)) * 2500.0, 1.2 * (((10.0 * s) * 0.1) * 2500.0),
                     1.0 + 0.4 + 0.2, 0.2, 4096.0f, 1024.0f};
}

// Compares the two samplers on px under frame f; the count of mismatching
// pixels is returned after reporting the first few.
int Mismatches(const PlasmaFrame& f, const std::vector<pixel>& px, const std::string& what) {
  const size_t n = px.size();
  std::vector<float> want_i(n), want_b(n), got_i(n), got_b(n);
  SamplePixelsScalar(f, px.data(), n, want_i.data(), want_b.data());
  SamplePixelsFast(f, px.data(), n, got_i.data(), got_b.data());
  int bad = 0;
  for (size_t i = 0; i < n; ++i) {
    if ((!Same(got_i[i], want_i[i]) || !Same(got_b[i], want_b[i])) && ++bad <= 3) {
      ADD_FAILURE() << what << ", pixel " << i << " at " << std::hexfloat << px[i].x << " "
                    << px[i].y << " " << px[i].z << ": index " << got_i[i] << " vs "
                    << want_i[i] << ", brightness " << got_b[i] << " vs " << want_b[i];
    }
  }
  return bad;
}

std::vector<pixel> RandomPixels(std::mt19937& rng, size_t n, float range) {
  std::uniform_real_distribution<float> u(-range, range);
  std::vector<pixel> px;
  for (size_t i = 0; i < n; ++i) px.push_back(At(u(rng), u(rng), u(rng)));
  return px;
}

TEST(KernelFast, MatchesScalarOnRandomFrames) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<PlasmaFrame> frames;
  for (int k = 0; k < 48; ++k) {
    const double s = std::pow(10.0, -4.0 + 4.0 * unit(rng));
    const double E = std::pow(10.0, 7.0 * unit(rng));
    const float L = static_cast<float>(256 << (k % 12));
    frames.push_back(PlasmaFrame{s, (unit(rng) * 2.0 * (10.0 * s)) * E,
                                 1.2 * (((10.0 * s) * unit(rng)) * E),
                                 1.0 + unit(rng) + unit(rng), unit(rng), L,
                                 std::floor(static_cast<float>(unit(rng)) * L)});
  }
  const std::vector<pixel> px = RandomPixels(rng, 1500, 6000.0f);
  ForEachTarget([&](int64_t) {
    int bad = 0;
    for (size_t k = 0; k < frames.size(); ++k)
      bad += Mismatches(frames[k], px, "frame " + std::to_string(k));
    EXPECT_EQ(bad, 0);
  });
}

// Settings a host may store: NaN, infinities and huge values in every frame
// constant, on ordinary and on hostile positions.
TEST(KernelFast, MatchesScalarOnHostileFramesAndPositions) {
  const double hostile[] = {kNaN, kInf, -kInf, 1e30, -1e30, 1e300, 0.0, -0.0, 4e-320};
  const float positions[] = {0.0f,   -0.0f,  1.5f,     -2.25f,   1e30f, -1e30f,
                             3.4e38f, kInfF, -kInfF, std::numeric_limits<float>::quiet_NaN(),
                             2147483648.0f,  16777217.0f, 1e-45f};
  std::vector<pixel> px;
  for (float x : positions)
    for (float y : positions)
      for (float z : {0.0f, 7.0f, -1e30f, kInfF}) px.push_back(At(x, y, z));
  std::mt19937 rng(5);
  for (const pixel& p : RandomPixels(rng, 200, 3000.0f)) px.push_back(p);

  std::vector<PlasmaFrame> frames{DefaultFrame()};
  for (int field = 0; field < 7; ++field) {
    for (double v : hostile) {
      PlasmaFrame f = DefaultFrame();
      switch (field) {
        case 0: f.s = v; break;
        case 1: f.C = v; break;
        case 2: f.D = v; break;
        case 3: f.stretch = v; break;
        case 4: f.fullDark = v; break;
        case 5: f.Lf = static_cast<float>(v); break;
        default: f.Rf = static_cast<float>(v); break;
      }
      frames.push_back(f);
    }
  }
  ForEachTarget([&](int64_t) {
    int bad = 0;
    for (size_t k = 0; k < frames.size(); ++k)
      bad += Mismatches(frames[k], px, "hostile frame " + std::to_string(k));
    EXPECT_EQ(bad, 0);
  });
}

// Every length around the vector width, each in an array of exactly that
// size (so the sanitizers see any read past it); nothing past n is written.
TEST(KernelFast, HandlesEveryLengthWithoutOverrun) {
  constexpr float kGuard = -77.0f;
  const PlasmaFrame f = DefaultFrame();
  ForEachTarget([&](int64_t) {
    SamplePixelsFast(f, nullptr, 0, nullptr, nullptr);
    std::mt19937 rng(3);
    for (size_t n = 1; n <= 37; ++n) {
      const std::vector<pixel> px = RandomPixels(rng, n, 500.0f);
      std::vector<float> want_i(n), want_b(n), got_i(n + 8, kGuard), got_b(n + 8, kGuard);
      SamplePixelsScalar(f, px.data(), n, want_i.data(), want_b.data());
      SamplePixelsFast(f, px.data(), n, got_i.data(), got_b.data());
      for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(Bits(got_i[i]), Bits(want_i[i])) << "n " << n << " i " << i;
        ASSERT_EQ(Bits(got_b[i]), Bits(want_b[i])) << "n " << n << " i " << i;
      }
      for (size_t i = n; i < n + 8; ++i) {
        ASSERT_EQ(got_i[i], kGuard) << "n " << n;
        ASSERT_EQ(got_b[i], kGuard) << "n " << n;
      }
    }
  });
}

// The loop periods the palette stage meets, and the extremes of the rule.
const uint32_t kPeriods[] = {1u,     2u,     3u,      7u,        255u,        256u,
                             257u,   768u,   1000u,   1280u,     3328u,       4096u,
                             16383u, 65536u, 100003u, 16777216u, 0xFFFFFF00u, 0xFFFFFFFFu};

// The reciprocal's remainder against the % operator: around every multiple
// of the period that the 32-bit range ends at, the first few loops, both
// ends of the range and a spread of indexes.
TEST(LoopModulo, ExactForEveryThirtyTwoBitIndex) {
  std::mt19937 rng(17);
  std::uniform_int_distribution<uint32_t> any;
  for (uint32_t p : kPeriods) {
    const LoopModulo m = MakeLoopModulo(p);
    std::vector<uint32_t> indexes = {0u, 0xFFFFFFFFu, 0xFFFFFFFEu, 0x80000000u, 0x7FFFFFFFu};
    for (uint64_t k : {uint64_t{1}, uint64_t{2}, uint64_t{0xFFFFFFFFu} / p,
                       uint64_t{0xFFFFFFFFu} / p - 1, uint64_t{0x80000000u} / p}) {
      for (int64_t d = -2; d <= 2; ++d) {
        const int64_t i = static_cast<int64_t>(k * p) + d;
        if (i >= 0 && i <= 0xFFFFFFFF) indexes.push_back(static_cast<uint32_t>(i));
      }
    }
    for (uint32_t i = 0; i < 3000; ++i) indexes.push_back(i);
    for (int k = 0; k < 20000; ++k) indexes.push_back(any(rng));
    int bad = 0;
    for (uint32_t i : indexes) {
      if (Remainder(m, i) != i % p && ++bad <= 3) {
        ADD_FAILURE() << i << " mod " << p << ": " << Remainder(m, i) << " vs " << i % p;
      }
    }
    EXPECT_EQ(bad, 0) << "period " << p;
  }
}

// Index values a hostile setting can produce, each tried in every lane of a
// vector among ordinary ones: NaN and values beyond the 32-bit range take
// the scalar rule, all others the vector one, with the same results.
TEST(KernelFast, LoopPositionsMatchTheScalarRuleInEveryLane) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float cases[] = {
      0.0f,          -0.0f,          0.5f,          -0.5f,         -1.0f,          767.99994f,
      768.0f,        1e-45f,         2147483520.0f, 2147483648.0f, -2147483648.0f, -2147483904.0f,
      4294967296.0f, -4294967296.0f, 1e10f,         -1e10f,        9.2233715e18f,  9.223372e18f,
      -9.223372e18f, 1e30f,          -1e30f,        kInfF,         -kInfF,         nan,
      -nan,          16777217.0f,    -3328.5f,      65535.9f};
  std::vector<float> values;
  for (float c : cases) {
    for (size_t lane = 0; lane < 17; ++lane) {
      for (size_t k = 0; k < 17; ++k) values.push_back(k == lane ? c : 100.25f * k);
    }
  }
  ForEachTarget([&](int64_t) {
    for (uint32_t p : kPeriods) {
      std::vector<uint32_t> want(values.size()), got(values.size(), 0xDEADBEEFu);
      for (size_t i = 0; i < values.size(); ++i) want[i] = PaletteIndex(values[i]) % p;
      LoopPositionsFast(values.data(), values.size(), p, got.data());
      int bad = 0;
      for (size_t i = 0; i < values.size(); ++i) {
        if (got[i] != want[i] && ++bad <= 3) {
          ADD_FAILURE() << "period " << p << ", value " << std::hexfloat << values[i] << ": "
                        << got[i] << " vs " << want[i];
        }
      }
      EXPECT_EQ(bad, 0);
    }
  });
}

// The whole palette and dim stage against its definition (Dim's double
// product, whatever way the vector forms it), for every length
// around the vector width (each array exactly that long, so the sanitizers
// see any overrun): only the colours of the first n pixels change.
TEST(KernelFast, PaintFromTableGivesTheDefinitionsBytes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float brightnessCases[] = {nan,   -kInfF, -1.0f,  -0.0f, 0.0f,       1e-45f,
                                   0.25f, 0.5f,   0.999f, 1.0f,  1.0000001f, kInfF};
  std::mt19937 rng(23);
  std::uniform_real_distribution<float> spread(-9000.0f, 9000.0f);
  std::uniform_int_distribution<uint32_t> color(0, 0xFFFFFF);
  std::uniform_real_distribution<float> fraction(-0.1f, 1.1f);
  ForEachTarget([&](int64_t) {
    for (uint32_t p : {1u, 768u, 3328u, 4096u}) {
      std::vector<uint32_t> table(p);
      for (uint32_t& c : table) c = color(rng);
      for (size_t n = 1; n <= 37; ++n) {
        std::vector<float> index(n), brightness(n);
        for (size_t i = 0; i < n; ++i) {
          index[i] = i % 9 == 4 ? 3e9f : spread(rng);
          brightness[i] = i % 3 == 0 ? fraction(rng) : brightnessCases[(i + n) % 12];
        }
        std::vector<pixel> px(n + 4);
        for (pixel& q : px) {
          q = At(1.0f, 2.0f, 3.0f);
          for (uint8_t& b : q.hostHead) b = 0xA5;
          for (uint8_t& b : q.hostTail) b = 0x5A;
          q.color = RGB_t{1, 2, 3};
        }
        PaintFromTableFast(table.data(), p, index.data(), brightness.data(), n, px.data());
        for (size_t i = 0; i < px.size(); ++i) {
          const RGB_t want = i < n ? Dim(Unpack(table[PaletteIndex(index[i]) % p]),
                                         BrightnessFactor(brightness[i]))
                                   : RGB_t{1, 2, 3};
          ASSERT_EQ(px[i].color, want) << "period " << p << " n " << n << " i " << i;
          ASSERT_EQ(px[i].hostHead[0], 0xA5);
          ASSERT_EQ(px[i].hostTail[11], 0x5A);
          ASSERT_EQ(px[i].x, 1.0f);
        }
      }
    }
  });
}

// Every byte of every channel dimmed by factors of every exponent a factor
// in 0..1 can have, subnormals and 1 included, against Dim's double product.
TEST(KernelFast, DimmingMatchesTheDoubleProductForEveryByteAndExponent) {
  std::vector<uint32_t> table(256);
  std::vector<float> index(256);
  for (uint32_t k = 0; k < 256; ++k) {
    table[k] = k | (255 - k) << 8 | ((k * 7) & 255) << 16;
    index[k] = static_cast<float>(k);
  }
  std::vector<float> factors = {1.0f};
  std::mt19937 rng(31);
  std::uniform_int_distribution<uint32_t> fraction(0, 0x7FFFFF);
  for (uint32_t exponent = 0; exponent < 127; ++exponent) {
    for (uint32_t f : {0u, 1u, 2u, 0x400000u, 0x7FFFFEu, 0x7FFFFFu, fraction(rng), fraction(rng)}) {
      const uint32_t bits = exponent << 23 | f;
      float F;
      std::memcpy(&F, &bits, sizeof F);
      factors.push_back(F);
    }
  }
  ForEachTarget([&](int64_t) {
    std::vector<pixel> px(256);
    for (float F : factors) {
      const std::vector<float> brightness(256, F);
      PaintFromTableFast(table.data(), 256, index.data(), brightness.data(), 256, px.data());
      for (uint32_t k = 0; k < 256; ++k) {
        ASSERT_EQ(px[k].color, Dim(Unpack(table[k]), F)) << std::hexfloat << F << " byte " << k;
      }
    }
  });
}

}  // namespace
