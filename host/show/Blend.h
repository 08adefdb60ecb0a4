// A crossfade's one rule for mixing two frames: each byte of each light is
// (from * (256 - w) + to * w + 128) / 256, rounded down, for the weight w
// (0..256) of the look faded to. w = 0 gives `from` exactly, w = 256 `to`
// exactly, and the result never leaves the two bytes' range.
//
// Threads: [thread-safe] (pure). Errors: none; the vectors must be of one
// length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/Scene.h"

namespace host::show {

inline uint8_t BlendByte(uint8_t from, uint8_t to, uint32_t w) {
  return static_cast<uint8_t>((from * (256u - w) + to * w + 128u) >> 8);
}

// out[i].color = the blend of from[i] and to[i]; out's other members stay.
inline void BlendFrames(const std::vector<pixel>& from, const std::vector<pixel>& to, uint32_t w,
                        std::vector<pixel>& out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    const RGB_t a = from[i].color;
    const RGB_t b = to[i].color;
    out[i].color = RGB_t{BlendByte(a.r, b.r, w), BlendByte(a.g, b.g, w), BlendByte(a.b, b.b, w)};
  }
}

}  // namespace host::show
