// Summaries of measured frame times.
//
// Threads: [thread-safe] (pure functions). Errors: none; an empty sample
// gives all zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

struct FrameStats {
  double medianNs = 0;
  double p90Ns = 0;  // nearest rank: 90 % of the frames took at most this
  double maxNs = 0;
  double totalNs = 0;
  std::size_t frames = 0;
};

FrameStats Summarise(std::vector<uint64_t> durationsNs);

}  // namespace host
