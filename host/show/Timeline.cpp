/*
 * Turns a show time into the mode instance to draw and, within a crossfade, the one it replaces
 * and their mix. The constructor lays the entries end to end; EntryAt wraps a time into that
 * cycle, and At compares the entry's start with the latest restart. Whichever came later is the
 * boundary the fade counts from. At handles an empty playlist itself, since EntryAt divides by the
 * length.
 */
#include "host/show/Timeline.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "host/show/ShowClock.h"

namespace host::show {

Timeline::Timeline(std::vector<Entry> entries, Reference reference, int64_t restartFadeMs)
    : entries_(std::move(entries)), reference_(std::move(reference)), restartFadeMs_(restartFadeMs) {
  for (const Entry& e : entries_) {
    if (e.ms <= 0) throw std::invalid_argument("a playlist entry must last longer than 0 ms");
    if (e.fadeMs < 0 || e.fadeMs > e.ms) throw std::invalid_argument("a crossfade must be from 0 to its entry's length");
    // Lengths 10000 and 5000 give starts 0 and 10000 and a length of 15000. Lengths above 0 keep
    // the starts rising, as the search in EntryAt needs.
    starts_.push_back(length_);
    length_ += e.ms;
  }
}

int Timeline::EntryAt(int64_t showMs, int64_t* startMs) const {
  const int64_t cycle = FloorDiv(showMs, length_);
  const int64_t offset = showMs - cycle * length_;
  // An offset equal to a start belongs to the entry that begins there: 10000 in starts 0 and 10000
  // gives entry 1.
  const auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
  const int i = static_cast<int>(it - starts_.begin()) - 1;
  *startMs = cycle * length_ + starts_[static_cast<std::size_t>(i)];
  return i;
}

int64_t Timeline::OffsetStarting(int entry, int64_t showMs) const {
  // An empty playlist has no start to index and no length to divide by.
  if (length_ == 0) return 0;
  return starts_[static_cast<std::size_t>(entry)] - FloorMod(showMs, length_);
}

TimelinePoint Timeline::At(int64_t showMs, int64_t offsetMs) const {
  TimelinePoint point;
  const int64_t reference = reference_(showMs);
  int64_t boundary = reference;
  int64_t fadeMs = restartFadeMs_;
  InstanceKey before;
  if (entries_.empty()) {
    point.current = {0, reference};
    before = {0, reference_(reference - 1)};
  } else {
    point.entry = EntryAt(showMs + offsetMs, &point.entryStartMs);
    // Back from playlist time to show time, to compare with the restart.
    point.entryStartMs -= offsetMs;
    const Entry& entry = entries_[static_cast<std::size_t>(point.entry)];
    point.current = {entry.look, reference};
    if (point.entryStartMs > reference) {
      // The entry began after the restart: it fades from the entry before.
      const int last = point.entry == 0 ? static_cast<int>(entries_.size()) - 1 : point.entry - 1;
      boundary = point.entryStartMs;
      fadeMs = entry.fadeMs;
      before = {entries_[static_cast<std::size_t>(last)].look, reference_(boundary - 1)};
    } else {
      // The restart came last: a fresh instance fades in over whatever
      // played the moment before (the entry's own fade if both fall
      // together).
      if (point.entryStartMs == reference) fadeMs = entry.fadeMs;
      int64_t unused = 0;
      before = {entries_[static_cast<std::size_t>(EntryAt(reference - 1 + offsetMs, &unused))].look, reference_(reference - 1)};
    }
  }
  const int64_t into = showMs - boundary;
  // A fade of 0 fails this test, so the division below is not reached. At 500 ms into 2000 the
  // weight is 64.
  if (into < fadeMs && before != point.current) {
    point.previous = before;
    point.weight = static_cast<uint32_t>(into * static_cast<int64_t>(kFullWeight) / fadeMs);
  }
  return point;
}

}  // namespace host::show
