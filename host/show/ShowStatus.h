// The show's status for machines and the log: per zone the frame rate, the
// drops, the playlist entry, the schedule state, and each output's state.
//
// Threads: [main-thread] (reads the zones between frames).
// Errors: none but std::bad_alloc.
#pragma once

#include <cstdint>
#include <string>

#include "host/show/Show.h"

namespace host::show {

// GET /api/status's document.
std::string StatusJson(const Show& show, const ShowReport& report, int64_t frame, SteadyClock::time_point now);
// One line for the log: "facade: 40 fps, on at 100 %, entry 1 of 2; OPC ...: 2400 frames sent ..."
std::string StatusLine(const ZoneRunner& zone);

}  // namespace host::show
