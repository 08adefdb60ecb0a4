// A layout's positions in the JSON and CSV forms ParseLayout reads, so a
// built-in or joined layout can be saved, edited and read again.
//
// Every coordinate is written in the shortest decimal form that reads back
// to the same double (std::to_chars), negative zero as -0.0, so reading the
// text gives the same positions bit for bit.
//
// Threads: [thread-safe] pure functions. Errors: none besides std::bad_alloc.
#pragma once

#include <string>

#include "host/layout/LayoutTypes.h"

namespace host {

// [[x, y, z], ...], one light per line.
std::string LayoutToJson(const Layout& layout);
// A header "index,x,y,z", then one row per light.
std::string LayoutToCsv(const Layout& layout);

}  // namespace host
