// Drawing the lights of a zone as a picture: the layout is seen from the
// front (x across, y down, nearer lights have smaller z), the top (x across,
// z down, smaller y nearer) or the side (z across, y down, smaller x
// nearer), orthographically.
//
// Lights whose positions form a regular lattice in the picture's plane are
// drawn as the lattice's cells, so grid:WxH with one pixel per cell is
// exactly a W x H picture of the pixels in order. Every other layout (a
// ring, a cube, points from a file) is drawn as dots on a lattice whose
// spacing is the smallest distance between two lights in the picture, the
// nearest light over the farther ones. The background is black.
//
// Size: `cellPx` pixels per cell, or when it is 0 the largest whole number
// that keeps the picture within fitWidth x fitHeight (at least 1). A picture
// that would still be larger than maxWidth x maxHeight is scaled down to fit,
// several lights then sharing a pixel.
//
// Threads: [thread-safe] a Raster is immutable once made; Draw may run on
// several threads for different images. Errors: std::invalid_argument from
// ParseView; std::bad_alloc.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/Scene.h"
#include "host/picture/Image.h"
#include "host/layout/Layout.h"

namespace host {

enum class View { Front, Top, Side };

// "front", "top" or "side".
View ParseView(const std::string& name);

struct RasterOptions {
  View view = View::Front;
  unsigned cellPx = 0;
  unsigned fitWidth = 512;
  unsigned fitHeight = 512;
  unsigned maxWidth = 4096;
  unsigned maxHeight = 4096;
};

class Raster {
 public:
  Raster(const Layout& layout, const RasterOptions& options);

  unsigned width() const { return width_; }
  unsigned height() const { return height_; }
  // Whether lights are drawn as whole cells (a flat lattice) or as dots.
  bool cells() const { return cells_; }

  // Paints `pixels` (the zone built from the same layout) into `out`, which
  // is resized to width() x height().
  void Draw(const std::vector<pixel>& pixels, RgbImage& out) const;

 private:
  struct Mark {
    uint32_t light;
    int32_t x0, y0, x1, y1;  // the cell's pixels, or the dot's bounding box
  };
  unsigned width_ = 1;
  unsigned height_ = 1;
  bool cells_ = true;
  std::vector<Mark> marks_;       // in drawing order: farthest first
  std::vector<uint8_t> dotMask_;  // dotSize_ x dotSize_, 1 where a dot covers
  int32_t dotSize_ = 1;
};

}  // namespace host
