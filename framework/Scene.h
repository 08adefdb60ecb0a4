// The host's objects as the library sees them, and the box type modes use to
// reason about the space their pixels occupy.
//
// Ownership: the host owns every Scene, Zone and pixel. The library reads a
// pixel's x, y, z, writes and reads back its color, and never touches the
// host's other members. Between onEnter and onExit the host must not insert
// or remove pixels: the library keeps iterators into Zone::pixels.
//
// Threads: ParametersController::ParametersChanged is called on the thread
// that changed a setting (the host's), never on a render thread.
//
// Errors: nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/Export.h"

// A colour: exactly three bytes. Packed into a 32-bit word it is
// r + 256 g + 65536 b with the top byte zero.
struct RGB_t {
  uint8_t r;
  uint8_t g;
  uint8_t b;
};

inline bool operator==(RGB_t a, RGB_t b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
inline bool operator!=(RGB_t a, RGB_t b) { return !(a == b); }

// A point in space.
struct XYZ_t {
  double x;
  double y;
  double z;
};

// One addressable light. The reserved members belong to the host.
struct pixel {
  uint8_t hostHead[4];
  float x;
  float y;
  float z;
  uint8_t hostTail[12];
  RGB_t color;
};

// The installation a zone belongs to. The library reads none of it.
struct Scene {};

// The lights one mode colours.
struct Zone {
  std::vector<pixel> pixels;
};

// Implemented by the host. The library keeps a reference for the mode's
// whole life and calls ParametersChanged whenever the list of settings it
// offers, or one of their ranges, changes; the host then asks for the list
// again with GetModeParameters().
class ParametersController {
 public:
  virtual void ParametersChanged() = 0;
  virtual ~ParametersController() = default;
};

// An axis-aligned box. The member order is part of the contract: x is stored
// smallest first, z and y largest first, and z comes before y. Nothing
// checks that a minimum lies below its maximum; such a box contains nothing.
// [thread-safe] All queries are const and pure.
struct PLASMA_API cube_bounds {
  double x_min;
  double x_max;
  double z_max;
  double z_min;
  double y_max;
  double y_min;

  // Length of the box's diagonal.
  double max_distance() const;
  // Greatest distance from p to any of the eight corners.
  double max_distance_from(XYZ_t p) const;
  // Whether p lies in the closed box; a NaN coordinate is never contained.
  bool contains(XYZ_t p) const;
};

static_assert(sizeof(RGB_t) == 3, "RGB_t is three bytes");
static_assert(offsetof(RGB_t, r) == 0 && offsetof(RGB_t, g) == 1 && offsetof(RGB_t, b) == 2,
              "RGB_t is r, g, b in this order");
static_assert(sizeof(XYZ_t) == 24 && offsetof(XYZ_t, y) == 8 && offsetof(XYZ_t, z) == 16,
              "XYZ_t is three doubles");
static_assert(offsetof(pixel, x) == 4 && offsetof(pixel, y) == 8 && offsetof(pixel, z) == 12,
              "pixel position follows 4 bytes of host members");
static_assert(offsetof(pixel, color) == 28, "pixel colour follows 12 bytes of host members");
static_assert(sizeof(pixel) == 32, "pixel is 32 bytes");
static_assert(sizeof(cube_bounds) == 6 * sizeof(double), "cube_bounds is six doubles");
static_assert(offsetof(cube_bounds, x_max) == 8 && offsetof(cube_bounds, z_max) == 16 &&
                  offsetof(cube_bounds, z_min) == 24 && offsetof(cube_bounds, y_max) == 32 &&
                  offsetof(cube_bounds, y_min) == 40,
              "cube_bounds member order");
