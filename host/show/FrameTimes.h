// How long the show's frames take, from the first zone's frame begun to the
// last one's handed to its outputs: a histogram of fixed buckets, so a
// show that runs for months keeps a constant few kilobytes and a quantile
// is read without sorting. Its p99 goes to the log and the status.
//
// Ownership: a plain value.
// Threads: [main-thread] (the frame loop).
// Errors: none.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace host::show {

class FrameTimes {
 public:
  // 50 µs buckets up to 200 ms; longer frames share the last bucket.
  static constexpr int64_t kBucketNs = 50000;
  static constexpr std::size_t kBuckets = 4000;

  void Add(std::chrono::nanoseconds took) {
    const int64_t ns = took.count() < 0 ? 0 : took.count();
    const auto bucket = static_cast<std::size_t>(ns / kBucketNs);
    ++counts_[bucket < kBuckets ? bucket : kBuckets - 1];
    ++total_;
  }

  uint64_t count() const { return total_; }

  // The upper edge of the bucket holding quantile `q` (0..1), in ms; 0
  // before the first frame.
  double QuantileMs(double q) const {
    if (total_ == 0) return 0;
    const auto rank = static_cast<uint64_t>(q * static_cast<double>(total_ - 1)) + 1;
    uint64_t seen = 0;
    for (std::size_t i = 0; i < kBuckets; ++i) {
      seen += counts_[i];
      if (seen >= rank) return static_cast<double>((static_cast<int64_t>(i) + 1) * kBucketNs) / 1e6;
    }
    return static_cast<double>(kBuckets * kBucketNs) / 1e6;
  }

 private:
  std::array<uint64_t, kBuckets> counts_{};
  uint64_t total_ = 0;
};

}  // namespace host::show
