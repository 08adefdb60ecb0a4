// The one rule for a frame rate, shared by everything that paces or
// schedules frames: a whole number of frames per second from 1 to kMaxFps.
//
// Threads: [thread-safe]. Errors: CheckedFps throws std::invalid_argument
// for a rate outside 1..kMaxFps.
#pragma once

namespace host {

inline constexpr unsigned kMaxFps = 1000;

// Returns fps when it is a rate the host runs at.
unsigned CheckedFps(unsigned fps);

}  // namespace host
