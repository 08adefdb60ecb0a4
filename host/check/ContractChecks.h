// The host contract, as checks that any mode plug-in can be put through.
// Each check drives fresh instances of the mode from a freshly loaded
// library and either passes with a line of detail or fails with the line
// that says which rule broke (a call that threw, with the exception's type
// and text, counts as a failure of the check that made it).
//
//   exports           CreateMode and DestroyMode found by their C names, the
//                     library loaded with every symbol bound (RTLD_NOW)
//   lifecycle         CreateMode, GetModeParameters, onEnter, frames, onExit,
//                     DestroyMode in the documented order
//   name              name() not empty and the same on every call and instance
//   settings list     GetModeParameters() the same between changes, without
//                     duplicate names; a change of the list or of a range
//                     always announced by ParametersChanged, on the thread
//                     that made the change
//   text round trip   for every setting, from_string(to_string()) keeps the value
//   ranges and kinds  every value of the alternative its kind says, every
//                     range a range; where a setting first appears, numbers
//                     within their range and choices among their options
//   options           every option of every choice selected once (the list
//                     read again after each), a frame rendered with each
//   time wrap         frames across the 2^32 ms wrap of the clock
//   determinism       two instances, same settings and times, same colours
//   split zone        the zone in two shares, each with the zone's corners
//                     as hidden lights (as a show host renders its share):
//                     every light the colour it has in the whole zone
//   pixels            every light's colour written on every frame, nothing
//                     else of a light touched
// The settings checks visit every setting that any choice makes appear.
//
// Threads: [main-thread], in a process running no other thread (each check
// runs in a forked child, see Isolation.h).
//
// Errors: std::system_error when a child cannot be started; whatever the
// plug-in does wrong is a failed check, never an exception here.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "host/layout/Layout.h"

namespace host::check {

struct CheckReport {
  std::string name;
  enum class Outcome { kPassed, kFailed, kSkipped } outcome = Outcome::kSkipped;
  std::string detail;
};

// Runs every check on the plug-in at `path` with the lights of `layout`,
// each in its own child process bounded by `timeout`, and hands each
// report to `onReport` as it is known. When the library cannot be loaded
// the other checks are skipped.
std::vector<CheckReport> RunContractChecks(const std::string& path, const Layout& layout,
                                           std::chrono::milliseconds timeout,
                                           const std::function<void(const CheckReport&)>& onReport);

}  // namespace host::check
