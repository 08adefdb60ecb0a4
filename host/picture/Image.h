// A 24-bit picture, rows from the top, three bytes (r, g, b) per pixel.
//
// Threads: [thread-safe] a plain value. Errors: none besides std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/Scene.h"

namespace host {

struct RgbImage {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<uint8_t> rgb;  // 3 * width * height bytes

  RgbImage() = default;
  RgbImage(unsigned w, unsigned h) : width(w), height(h), rgb(std::size_t{3} * w * h, 0) {}

  RGB_t At(unsigned x, unsigned y) const {
    const std::size_t i = 3 * (std::size_t{y} * width + x);
    return RGB_t{rgb[i], rgb[i + 1], rgb[i + 2]};
  }
  void Set(unsigned x, unsigned y, RGB_t c) {
    const std::size_t i = 3 * (std::size_t{y} * width + x);
    rgb[i] = c.r;
    rgb[i + 1] = c.g;
    rgb[i + 2] = c.b;
  }
};

}  // namespace host
