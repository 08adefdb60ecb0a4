// Drawing the lights of a zone as a picture: the layout is seen from the
// front (x across, y down, nearer lights have smaller z), the top (x across,
// z down, smaller y nearer) or the side (z across, y down, smaller x
// nearer), orthographically.
//
// Cells or dots. Lights that form an exact axis-aligned lattice in the
// picture's plane, in one plane of depth, and fill at least half of its
// cells are drawn as the lattice's cells, so grid:WxH with one pixel per cell
// is exactly a W x H picture of the pixels by position. Every other layout (a
// ring, a cube, a jittered or measured layout) is drawn as round dots on
// black: the typical spacing is the median distance from a light to its
// nearest neighbour in the picture (MedianNearestDistance), a dot's diameter
// is 0.8 of it and at least 2 pixels, the nearest light over the farther
// ones, and every light keeps its centre pixel even where a neighbour's dot
// covers the rest.
//
// Size: `cellPx` pixels per cell (or per typical spacing), or when it is 0
// the largest whole number that keeps the picture within fitWidth x
// fitHeight (at least 1). A picture that would still be larger than maxWidth
// x maxHeight is scaled down to fit, several lights then sharing a pixel. The
// picture spans the layout's extent plus one spacing, so it keeps the
// layout's aspect ratio within one light's size.
//
// Threads: [thread-safe] a Raster is immutable once made; Draw may run on
// several threads for different images. Errors: std::invalid_argument from
// ParseView; std::bad_alloc.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/Scene.h"
#include "host/layout/Layout.h"
#include "host/picture/Image.h"

namespace host {

enum class View { kFront, kTop, kSide };

// "front", "top" or "side".
View ParseView(const std::string& name);

struct RasterOptions {
  View view = View::kFront;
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
  // A dot's diameter in pixels (1 for cells).
  int32_t dotSize() const { return dotSize_; }
  // Picture pixels per cell or per typical spacing.
  double scale() const { return scale_; }

  // Where each light is drawn, in picture pixels, in the layout's order.
  struct Spot {
    double x, y;
  };
  std::vector<Spot> Centres() const;

  // Paints `pixels` (the zone built from the same layout) into `out`, which
  // is resized to width() x height().
  void Draw(const std::vector<pixel>& pixels, RgbImage& out) const;

  struct Projection;
  struct Geometry;

 private:
  struct Mark {
    uint32_t light;
    int32_t x0, y0, x1, y1;  // the cell's pixels, or the dot's bounding box
    int32_t coreX, coreY;    // a dot's centre pixel
  };
  bool FindCells(const Projection& p, double tol, Geometry& g);
  double Fit(const Geometry& g, const RasterOptions& options);
  void MakeDotMask();
  void Place(const Projection& p, const Geometry& g, double s);

  unsigned width_ = 1;
  unsigned height_ = 1;
  bool cells_ = true;
  std::vector<Mark> marks_;       // in drawing order: farthest first
  std::vector<uint8_t> dotMask_;  // dotSize_ x dotSize_, 1 where a dot covers
  int32_t dotSize_ = 1;
  double scale_ = 1;
};

}  // namespace host
