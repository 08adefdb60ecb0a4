#include "host/serve/StreamStats.h"

#include <algorithm>
#include <cstdio>

namespace host::serve {
namespace {

// Nearest rank: at least `q` of the sample is at most the result.
double Quantile(std::vector<int64_t>& sample, double q) {
  if (sample.empty()) return 0;
  const std::size_t rank = static_cast<std::size_t>(q * static_cast<double>(sample.size()) + 0.999999);
  const std::size_t index = std::min(sample.size() - 1, rank == 0 ? 0 : rank - 1);
  std::nth_element(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(index), sample.end());
  return static_cast<double>(sample[index]);
}

}  // namespace

std::optional<std::string> StreamStats::Add(uint64_t number, SteadyClock::time_point at,
                                            std::chrono::nanoseconds took, std::size_t viewers) {
  if (origin_) {
    // The slot the frame ran in, minus the frames that ran before it, is
    // what the pacer skipped.
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(at - *origin_).count();
    const uint64_t slot = since <= 0 ? 0 : static_cast<uint64_t>(since) * fps_ / 1000000000u;
    if (slot > number) dropped_ = std::max(dropped_, slot - number);
  }
  if (!windowStart_) windowStart_ = at;
  tookNs_.push_back(took.count());
  const double elapsed = std::chrono::duration<double>(at - *windowStart_).count();
  if (elapsed < 1.0) return std::nullopt;
  // The frames after the window's first one took `elapsed` seconds.
  const double fps = static_cast<double>(tookNs_.size() - 1) / elapsed;
  const double median = Quantile(tookNs_, 0.5), p99 = Quantile(tookNs_, 0.99);
  char text[256];
  std::snprintf(text, sizeof text,
                "{\"type\":\"stats\",\"fps\":%.2f,\"median_ms\":%.3f,\"p99_ms\":%.3f,\"dropped\":%llu,\"frames\":%llu,\"viewers\":%zu}",
                fps, median / 1e6, p99 / 1e6, static_cast<unsigned long long>(dropped_),
                static_cast<unsigned long long>(number + 1), viewers);
  windowStart_ = at;
  tookNs_.clear();
  tookNs_.push_back(took.count());
  return std::string(text);
}

}  // namespace host::serve
