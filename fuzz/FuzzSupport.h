// What the fuzz targets share: reading the input as a stream of small
// choices and texts, and failing loudly on a broken invariant (a finding is
// an abort, so libFuzzer keeps the input that caused it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace fuzz {

[[noreturn]] inline void Fail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "fuzz finding: %s %s\n", what, detail.c_str());
  std::abort();
}

#define FUZZ_CHECK(condition, detail) \
  do {                                \
    if (!(condition)) ::fuzz::Fail(#condition, (detail)); \
  } while (0)

// Consumes the input from the front; an exhausted input reads as zeros and
// empty texts, so every input is a valid program.
class Input {
 public:
  Input(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return offset_ >= size_; }
  uint8_t Byte() { return empty() ? 0 : data_[offset_++]; }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
    return v;
  }
  float Float() {
    const uint32_t bits = U32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  // Up to the next NUL byte or `limit` bytes.
  std::string Text(std::size_t limit = 64) {
    std::string out;
    while (!empty() && out.size() < limit) {
      const char c = static_cast<char>(data_[offset_++]);
      if (c == '\0') break;
      out.push_back(c);
    }
    return out;
  }
  template <typename T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Byte() % N];
  }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
};

}  // namespace fuzz
