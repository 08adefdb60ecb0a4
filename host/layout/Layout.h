// Where the lights of a zone are: a list of positions in millimetres, read
// from a built-in description or from a file, and the zone built from it.
//
// Layout descriptions accepted by ParseLayout:
//   grid:WxH[@P]   W x H lights in rows, P mm apart (default 10), z = 0
//   strip:N[@P]    N lights along x
//   ring:N[@P]     N lights on a circle around the origin, P mm apart
//   cube:N[@P]     N x N x N lights
//   FILE.json      an array of [x, y], [x, y, z] or {"point": [x, y, z]}
//   FILE.csv       a header row naming x, y and optionally z; other columns
//                  (an index, a name) are ignored
// A layout never holds more than kMaxLights lights and every coordinate is a
// finite number no farther than kMaxCoordinate from the origin, so a hostile
// description gets a LayoutError instead of exhausting memory.
//
// Ownership: a Layout is a plain value. BuildZone gives the caller a Zone it
// owns; the order of its pixels is the order of the layout.
//
// Threads: [thread-safe] everything here; no function keeps state.
//
// Errors: ParseLayout throws LayoutError (a std::runtime_error) with one
// message naming the description or file, the line or element, and what is
// wrong. Only std::bad_alloc can escape besides.
#pragma once

#include <string>

#include "framework/Scene.h"
#include "host/layout/LayoutTypes.h"

namespace host {

// The layout a host uses when it is given none: a wall of 64 x 32 lights
// 50 mm apart (3.2 m x 1.6 m), the size of installation a room-scale effect
// is made for; much denser grids show only a small part of its pattern.
inline constexpr const char* kDefaultLayout = "grid:64x32@50";

// Parses a built-in description or reads a .json or .csv file (the ending
// decides, in any case).
Layout ParseLayout(const std::string& description);

// One pixel per point, position converted to float, colour black, the host's
// own members zeroed.
Zone BuildZone(const Layout& layout);

}  // namespace host
