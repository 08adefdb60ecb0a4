// The stream's once-a-second summary for the page: achieved frames per
// second, the median and 99th percentile of the time onFrame took, and the
// frames the pacer dropped (late) since the run began.
//
// Time is the frames' own (their `at`), so a run on a stepped clock gives
// the same summaries every time.
//
// Threads: [main-thread] (the frame loop's). Errors: none.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/run/LiveClock.h"

namespace host::serve {

class StreamStats {
 public:
  explicit StreamStats(unsigned fps) : fps_(fps) {}

  // The run's origin, as RunLive gives it to the frame-time function.
  void SetOrigin(SteadyClock::time_point origin) { origin_ = origin; }
  // Counts a frame; once a second of frames has passed, returns the summary
  // as a JSON text message: {"type": "stats", "fps", "median_ms", "p99_ms",
  // "dropped", "frames", "viewers"}, `viewers` being the clients on the stream.
  std::optional<std::string> Add(uint64_t number, SteadyClock::time_point at, std::chrono::nanoseconds took,
                                 std::size_t viewers = 0);

  uint64_t dropped() const { return dropped_; }

 private:
  unsigned fps_;
  std::optional<SteadyClock::time_point> origin_;
  std::optional<SteadyClock::time_point> windowStart_;
  std::vector<int64_t> tookNs_;
  uint64_t dropped_ = 0;
};

}  // namespace host::serve
