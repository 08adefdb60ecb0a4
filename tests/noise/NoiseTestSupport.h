// Helpers shared by the noise tests: bit-level float comparison and the
// reference vectors shipped with the tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace noise_test {

inline uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

inline float FromBits(uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// Same bits, or both NaN (the callers treat every NaN alike).
inline bool SameNoise(float a, float b) {
  return Bits(a) == Bits(b) || (std::isnan(a) && std::isnan(b));
}

struct Vector {
  float x, y, z, noise;
  std::string line;
};

// The reference points with their expected values, C99 hex floats, one point
// a line after a header line. Empty when the file cannot be read.
inline std::vector<Vector> LoadVectors() {
  std::vector<Vector> out;
  std::ifstream in(PLASMA_TEST_DATA_DIR "/noise-vectors.tsv");
  std::string line;
  if (!std::getline(in, line)) return out;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    std::string f[4];
    if (!(fields >> f[0] >> f[1] >> f[2] >> f[3])) return {};
    out.push_back({std::strtof(f[0].c_str(), nullptr), std::strtof(f[1].c_str(), nullptr),
                   std::strtof(f[2].c_str(), nullptr), std::strtof(f[3].c_str(), nullptr), line});
  }
  return out;
}

}  // namespace noise_test
