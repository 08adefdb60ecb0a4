// The readers behind ParseLayout, one per form of description, and the checks
// they share. Internal to the host library.
//
// Threads: [thread-safe]. Errors: LayoutError with the full message.
#pragma once

#include <string>

#include "host/layout/LayoutTypes.h"

namespace host::layout_detail {

// grid:, strip:, ring:, cube: descriptions. Returns false when `description`
// names none of them.
bool ParseBuiltin(const std::string& description, Layout& out);

// `where` is the message prefix naming the file, e.g. layout file "a.json".
Layout ParseJson(const std::string& where, const std::string& text);
Layout ParseCsv(const std::string& where, const std::string& text);

// Empty or oversized layouts are refused with `where` as prefix.
void CheckCount(const std::string& where, std::size_t count);
// Whether a coordinate may stand in a layout: finite and within
// kMaxCoordinate of the origin.
bool CoordinateInRange(double value);
// The message tail for a coordinate that fails CoordinateInRange.
std::string OutOfRangeText(const char* axis);

}  // namespace host::layout_detail
