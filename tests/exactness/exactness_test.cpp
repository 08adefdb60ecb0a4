// The same bytes on every machine: the noise and whole plasma frames,
// hashed, against the hashes recorded from an x86-64 build
// (tests/data/exactness-checksums.tsv), for every SIMD target compiled in
// and run here, the portable fallback among them, and for the scalar path.
// Run on amd64 and, under qemu, on arm64 (ctest --preset arm64), this is
// what shows that an Arm board drives the lights with the colours the x86
// build previews.
//
// PLASMA_EXACTNESS_RECORD=FILE writes the hashes this machine gives to FILE
// instead of comparing: how the table is made, on x86-64.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "noise/Noise.h"
#include "plasma/Plasma.h"
#include "tests/noise/NoiseTestSupport.h"
#include "tests/plasma/PlasmaTestSupport.h"
#include "tests/support/EachSimdTarget.h"

namespace {

// FNV-1a, 64 bits: enough to tell two byte streams apart, and the same on
// every machine.
class Hash {
 public:
  void Add(const void* data, size_t n) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) h_ = (h_ ^ bytes[i]) * 0x100000001b3ull;
  }
  // A float by its bits, every NaN as one: a NaN's sign and payload are
  // the processor's (x86 and Arm make different default NaNs), never a
  // colour.
  void AddFloat(float f) {
    const uint32_t bits = std::isnan(f) ? 0x7FC00000u : noise_test::Bits(f);
    Add(&bits, sizeof bits);
  }
  std::string Hex() const {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h_));
    return text;
  }

 private:
  uint64_t h_ = 0xcbf29ce484222325ull;
};

using Table = std::map<std::string, std::string>;

// The recorded table: "case<TAB>hash" lines; '#' starts a comment.
Table LoadTable() {
  Table table;
  std::ifstream in(PLASMA_TEST_DATA_DIR "/exactness-checksums.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) table[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return table;
}

// The reference points, then the values where the arithmetic has its edges:
// non-numbers, infinities, signed zeros, subnormals, the lattice's integer
// points and the ends of the 32-bit cell range.
void NoisePoints(std::vector<float>& x, std::vector<float>& y, std::vector<float>& z) {
  for (const noise_test::Vector& v : noise_test::LoadVectors()) {
    x.push_back(v.x);
    y.push_back(v.y);
    z.push_back(v.z);
  }
  const float inf = std::numeric_limits<float>::infinity();
  const float edges[] = {std::numeric_limits<float>::quiet_NaN(),
                         inf,
                         -inf,
                         0.0f,
                         -0.0f,
                         std::numeric_limits<float>::denorm_min(),
                         -std::numeric_limits<float>::min(),
                         1.0f,
                         -1.0f,
                         -3.0f,
                         0.5f,
                         2147483520.0f,
                         2147483648.0f,
                         -2147483648.0f,
                         -2147483904.0f,
                         1e30f,
                         -1e30f,
                         16777216.0f,
                         -8388607.5f};
  for (float a : edges) {
    for (float b : edges) {
      for (float c : {edges[0], edges[3], edges[7], edges[12], a}) {
        x.push_back(a);
        y.push_back(b);
        z.push_back(c);
      }
    }
  }
}

std::string NoiseHash() {
  std::vector<float> x, y, z;
  NoisePoints(x, y, z);
  std::vector<float> out(x.size());
  ofNoiseBatch(x.data(), y.data(), z.data(), out.data(), out.size());
  Hash hash;
  for (float v : out) hash.AddFloat(v);
  return hash.Hex();
}

// A frame case: settings given as a host gives them, in text.
struct FrameCase {
  std::string name;
  std::vector<std::pair<Parameter Plasma::*, std::string>> plasma;
  std::string colorMode;  // empty: the default
};

std::vector<FrameCase> FrameCases() {
  std::vector<FrameCase> cases = {{"defaults", {}, ""},
                                  {"Chasers", {}, "Chasers"},
                                  {"Solid", {}, "Solid"},
                                  {"Colors", {}, "Colors"}};
  const struct {
    Parameter Plasma::*member;
    const char* name;
  } settings[] = {
      {&Plasma::scale, "Scale"},
      {&Plasma::colorChangeRate, "Color Chabge Rate"},
      {&Plasma::brightnessChangeRate, "Brightness Change Rate"},
      {&Plasma::fullBright, "Full Bright"},
      {&Plasma::fullDark, "Full Dark"},
      {&Plasma::colorRollTime, "Color Roll Time"},
  };
  const char* const values[] = {"nan", "inf", "-inf",   "1e30", "-1e30",       "1e300",
                                "-1",  "0",   "1e-300", "-0",   "4294967.296", "2147483.647"};
  for (const auto& s : settings) {
    for (const char* v : values) cases.push_back({std::string(s.name) + "=" + v, {{s.member, v}}, ""});
  }
  return cases;
}

// Six frames of a case, rendered in order on one thread, as bytes: the first
// sets the clock's origin, then a time before it and times near both ends.
// 1001 pixels: whole vectors of every width and a short last one.
std::string FramesHash(const FrameCase& c, Plasma::Path path) {
  const unsigned times[] = {1000, 999, 0, 0x7FFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu};
  test_support::CountingController controller;
  Plasma plasma(controller, 1, path);
  if (!c.colorMode.empty()) plasma.colorGenerator.color_mode.from_string(c.colorMode);
  for (const auto& [member, text] : c.plasma) (plasma.*member).from_string(text);
  Zone zone = plasma_test::MakeZone(1001);
  Hash hash;
  for (unsigned t : times) {
    plasma.onFrameStart(t);
    plasma.onFrameRange(zone.pixels.begin(), zone.pixels.end(), t);
    plasma.onFrameEnd(t);
    for (const pixel& p : zone.pixels) hash.Add(&p.color, sizeof p.color);
  }
  return hash.Hex();
}

// Every case's hash on the current target (or the scalar path).
Table Compute(Plasma::Path path) {
  Table got;
  if (path == Plasma::Path::kFast) got["noise"] = NoiseHash();
  for (const FrameCase& c : FrameCases()) got["frames " + c.name] = FramesHash(c, path);
  return got;
}

void ExpectRecorded(const Table& got, const std::string& where) {
  static const Table recorded = LoadTable();
  ASSERT_FALSE(recorded.empty()) << "cannot read " PLASMA_TEST_DATA_DIR "/exactness-checksums.tsv";
  int wrong = 0;
  for (const auto& [name, hash] : got) {
    const auto it = recorded.find(name);
    if (it == recorded.end()) {
      ADD_FAILURE() << where << ": no recorded hash for \"" << name << "\"";
    } else if (it->second != hash && ++wrong <= 10) {
      ADD_FAILURE() << where << ", " << name << ": " << hash << ", recorded " << it->second;
    }
  }
  EXPECT_EQ(wrong, 0) << where << " differs from the x86-64 build in " << wrong << " cases";
}

}  // namespace

TEST(SameBytes, EveryCompiledTargetGivesTheRecordedNoiseAndFrames) {
  if (const char* file = std::getenv("PLASMA_EXACTNESS_RECORD")) {
    Table table = Compute(Plasma::Path::kScalar);
    table["noise"] = NoiseHash();
    std::ofstream out(file);
    out << "# case\tFNV-1a 64 of the bytes (tests/exactness/exactness_test.cpp)\n";
    for (const auto& [name, hash] : table) out << name << '\t' << hash << '\n';
    ASSERT_TRUE(out.good()) << "cannot write " << file;
    GTEST_SKIP() << "recorded " << table.size() << " hashes to " << file;
  }
  std::string checked;
  simd_test::ForEachTarget([&](int64_t target) {
    ExpectRecorded(Compute(Plasma::Path::kFast), hwy::TargetName(target));
    checked += std::string(checked.empty() ? "" : ", ") + hwy::TargetName(target);
  });
  std::cout << "targets checked here: " << checked << "\n";
}

TEST(SameBytes, TheScalarPathGivesTheRecordedFrames) {
  if (std::getenv("PLASMA_EXACTNESS_RECORD")) GTEST_SKIP() << "recording";
  ExpectRecorded(Compute(Plasma::Path::kScalar), "scalar path");
}

// A target that could not give the recorded bytes is left out of the build
// (noise/CMakeLists.txt), so the dispatcher can never choose it. None is
// left out for that reason: on Arm the SVE targets are left out because
// the kernels do not compile for them, and an SVE processor runs NEON.
TEST(SameBytes, NoTargetLeftOutCanBeChosen) {
#if HWY_ARCH_ARM_A64
  const int64_t leftOut = HWY_SVE | HWY_SVE2 | HWY_SVE_256 | HWY_SVE2_128;
  std::cout << "left out on this architecture: SVE, SVE2, SVE_256, SVE2_128 (do not compile)\n";
#else
  const int64_t leftOut = HWY_AVX3_DL | HWY_SSSE3;
  std::cout << "left out on this architecture: AVX3_DL (AVX3 serves), SSSE3 (the fallback serves)\n";
#endif
  EXPECT_EQ(HWY_TARGETS & leftOut, 0);
  for (int64_t t : hwy::SupportedAndGeneratedTargets()) EXPECT_EQ(t & leftOut, 0) << hwy::TargetName(t);
}
