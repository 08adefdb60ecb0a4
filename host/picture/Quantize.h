// Reducing a 24-bit picture to at most 256 colours for an indexed image
// format.
//
// QuantizeExact keeps every colour and fails when there are more than 256.
// QuantizeMedianCut is exact whenever the picture has at most 256 colours;
// otherwise it splits the picture's colours by median cut (the box with the
// widest channel is halved at its pixel-weighted median, until there are
// 256 boxes) and gives every pixel its box's pixel-weighted mean colour. No
// dithering: flat areas stay flat and compress well.
//
// Both look at `stop` (which may be null) every 65536 pixels and give up
// with host::Interrupted once it is set.
//
// Threads: [thread-safe] pure functions. Errors: host::Interrupted,
// std::bad_alloc.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "framework/Scene.h"
#include "host/picture/Image.h"

namespace host {

struct IndexedImage {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<RGB_t> palette;    // 1 to 256 entries
  std::vector<uint8_t> indices;  // width * height, rows from the top
};

// Returns false (leaving `out` unspecified) when the picture has more than
// 256 colours.
bool QuantizeExact(const RgbImage& image, IndexedImage& out, const std::atomic<bool>* stop = nullptr);
void QuantizeMedianCut(const RgbImage& image, IndexedImage& out, const std::atomic<bool>* stop = nullptr);

}  // namespace host
