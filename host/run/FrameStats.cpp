#include "host/run/FrameStats.h"

#include <algorithm>

namespace host {

FrameStats Summarise(std::vector<uint64_t> d) {
  FrameStats s;
  s.frames = d.size();
  if (d.empty()) return s;
  std::sort(d.begin(), d.end());
  const std::size_t n = d.size();
  s.medianNs = n % 2 == 1 ? static_cast<double>(d[n / 2])
                          : (static_cast<double>(d[n / 2 - 1]) + static_cast<double>(d[n / 2])) / 2.0;
  // Nearest rank: the smallest sample with at least 90 % of the samples at
  // or below it, ceil(0.9 n) counted from 1.
  const std::size_t rank = (9 * n + 9) / 10;
  s.p90Ns = static_cast<double>(d[rank - 1]);
  s.maxNs = static_cast<double>(d.back());
  for (uint64_t v : d) s.totalNs += static_cast<double>(v);
  return s;
}

void FrameRate::Add(SteadyClock::time_point shown) {
  shown_.push_back(shown);
  // Keep the frame just outside the window too, so the rate spans it whole.
  while (shown_.size() > 2 && shown - shown_[1] >= window_) shown_.pop_front();
}

double FrameRate::PerSecond() const {
  if (shown_.size() < 2) return 0;
  const std::chrono::duration<double> span = shown_.back() - shown_.front();
  return span.count() > 0 ? static_cast<double>(shown_.size() - 1) / span.count() : 0;
}

}  // namespace host
