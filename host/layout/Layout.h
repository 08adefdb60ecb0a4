// Where the lights of a zone are: a list of positions in millimetres, read
// from a description, and the zone built from it. The order of the list is
// the order the lights are wired and addressed in.
//
// Descriptions accepted by ParseLayout:
//   LAYOUT  := PIECE [+ PIECE]...         pieces one after the other
//   PIECE   := SHAPE[:OPTION[,OPTION]...] | FILE[,PLACE]...
//   SHAPE   := grid:WxH[@P]   W x H lights, P mm apart (default 10), z = 0
//            | strip:N[@P]    N lights along x
//            | ring:N[@P]     N lights on a circle around the origin, P mm apart
//            | cube:N[@P]     N x N x N lights, layer after layer along z
//   OPTION  := WIRING | PLACE (a ',' may stand for the ':')
//   WIRING  := rows | columns | snake | from=CORNER          grid: and cube: only
//   CORNER  := top-left | top-right | bottom-left | bottom-right
//   PLACE   := at=X,Y[,Z] | rot=DEGREES
//   FILE    := NAME.json      an array of [x, y], [x, y, z] or {"point": [x, y, z]},
//                             or {"pieces": [{"layout": LAYOUT, "at": [x, y, z],
//                             "rot": DEGREES}, ...]} (names relative to the file)
//            | NAME.csv       a header row naming x, y and optionally z; other
//                             columns (an index, a name) are ignored
// Wiring: by default rows from the top-left (y grows downwards), each row
// from left to right; `columns` runs down the columns instead, `snake`
// turns every second line back (and, in a cube, every second layer), `from`
// names the corner of the first light. Positions stay where they are.
// Placing: a piece is turned by DEGREES about z (from +x towards +y, exact at
// quarter turns), then moved by X, Y, Z mm. Numbers are decimal (12, -0.5,
// 1.25e3; no hexadecimal, inf or nan).
//
// A layout never holds more than kMaxLights lights and every coordinate is a
// finite number no farther than kMaxCoordinate from the origin; a file is
// refused by its size (256 MiB, a file of pieces 1 MiB) before it is read, and
// a file costs about its own size besides its points. A hostile description
// gets a LayoutError instead of exhausting memory.
//
// Ownership: a Layout is a plain value. BuildZone gives the caller a Zone it
// owns; the order of its pixels is the order of the layout.
//
// Threads: [thread-safe] everything here; no function keeps state.
//
// Errors: ParseLayout throws LayoutError (a std::runtime_error) with one
// message naming the description or file, the piece, the line or element,
// and what is wrong; Interrupted (host/util/Interrupted.h) when `stop` is set while
// it works (it looks at least every 4096 lines, tokens or 1 MiB read). Only
// std::bad_alloc can escape besides.
#pragma once

#include <atomic>
#include <string>

#include "framework/Scene.h"
#include "host/layout/LayoutTypes.h"

namespace host {

// The layout a host uses when it is given none: a wall of 64 x 32 lights
// 50 mm apart (3.2 m x 1.6 m), the size of installation a room-scale effect
// is made for; much denser grids show only a small part of its pattern.
inline constexpr const char* kDefaultLayout = "grid:64x32@50";

// Parses a description (see above). A description ending in .json or .csv
// (in any case) is one file, also when its name holds a '+'.
Layout ParseLayout(const std::string& description);
// The same, giving up with Interrupted once *stop is set (stop may be null).
Layout ParseLayout(const std::string& description, const std::atomic<bool>* stop);
// The same, with relative file names taken from `folder` instead of the
// working directory (a show's layouts are relative to the show file).
Layout ParseLayout(const std::string& description, const std::atomic<bool>* stop, const std::string& folder);

// One pixel per point, position converted to float, colour black, the host's
// own members zeroed.
Zone BuildZone(const Layout& layout);

}  // namespace host
