// The readers behind ParseLayout, one per form of description, and the checks
// they share. Internal to the host library.
//
// Threads: [thread-safe]. Errors: LayoutError with the full message;
// Interrupted when `stop` is set while they work.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

#include "host/layout/LayoutTypes.h"

namespace host::layout_detail {

// The order in which a grid's or a cube's lights are wired; positions do not
// depend on it.
struct Wiring {
  bool columns = false;  // columns first instead of rows
  bool snake = false;    // every second line runs back
  bool right = false;    // the first light is on the right (largest x)
  bool bottom = false;   // the first light is at the bottom (largest y)
};

// Where a piece goes: turned by `degrees` about z (from +x towards +y), then
// moved by `at`.
struct Placement {
  XYZ_t at{0, 0, 0};
  double degrees = 0;
};

struct PieceOptions {
  Wiring wiring;
  bool wired = false;  // a wiring option was given
  Placement placement;
};

// The options after a built-in's size or a file piece's name, separated by
// commas: rows, columns, snake, from=CORNER (when `wiring` is allowed),
// at=X,Y[,Z], rot=DEGREES.
PieceOptions ParseOptions(const std::string& where, std::string_view list, bool wiring);

// Turns and moves the points, checking that they stay within kMaxCoordinate.
void Place(const std::string& where, const Placement& placement, Layout& layout);

// What a description is read in: the stop request, the folder that relative
// file names in a pieces file start from, and how deep pieces files nest.
struct Context {
  const std::atomic<bool>* stop = nullptr;
  std::string folder;  // empty: the working directory
  int depth = 0;
};

// A whole description: one piece or several joined with '+'.
Layout ParseExpression(const std::string& description, const Context& context);

// A file's bytes; refused by size before it is read when it is larger than
// the limit.
std::string ReadFile(const std::string& where, const std::string& path, const std::atomic<bool>* stop);

// {"pieces": [{"layout": "...", "at": [x, y, z], "rot": degrees}, ...]}.
Layout ParsePiecesFile(const std::string& where, const std::string& path, const std::string& text,
                       const Context& context);

// Whether `piece` begins with grid:, strip:, ring: or cube:.
bool IsBuiltin(std::string_view piece);
// A built-in with its options; at most `room` lights.
Layout ParseBuiltin(const std::string& where, std::string_view piece, std::size_t room,
                    const std::atomic<bool>* stop);

// `where` is the message prefix naming the file, e.g. layout file "a.json".
Layout ParseJson(const std::string& where, const std::string& text, const std::atomic<bool>* stop);
Layout ParseCsv(const std::string& where, const std::string& text, const std::atomic<bool>* stop);

// Empty or oversized layouts are refused with `where` as prefix.
void CheckCount(const std::string& where, std::size_t count);
// Whether a coordinate may stand in a layout: finite and within
// kMaxCoordinate of the origin.
bool CoordinateInRange(double value);
// The message tail for a coordinate that fails CoordinateInRange.
std::string OutOfRangeText(const char* axis);
// "line L, column C" of a byte offset of `text`.
std::string TextPlace(const std::string& text, std::size_t offset);

}  // namespace host::layout_detail
