// What a zone shows at a show time: which look plays, from which reference
// instant its mode counts, and, during a crossfade, the look it fades from.
// A pure function of the show time, so a host that restarts comes back on
// the right entry at the right moment, and hosts that share a playlist
// agree without talking to each other.
//
// A playlist repeats from the show's epoch: entry i plays from its start
// for its length, the first `fade` of it a crossfade from entry i-1 (the
// last entry before the first). Every mode instance is started as if at the
// latest daily reference instant before the frame (the show's restart time),
// so its elapsed time stays under a day; when the reference moves on, the
// zone crossfades to a fresh instance of the same look. A look and a
// reference make one instance: two entries with the same look, or a
// playlist of one entry, never fade a look into itself.
//
// Ownership: a value. Threads: [thread-safe] (const after construction, if
// the reference function is).
// Errors: the constructor throws std::invalid_argument for an entry that is
// not longer than 0 or a fade outside 0..length.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace host::show {

// One mode instance: a look of the zone, started at a reference show time.
struct InstanceKey {
  int look = 0;
  int64_t referenceMs = 0;
  bool operator==(const InstanceKey& o) const { return look == o.look && referenceMs == o.referenceMs; }
  bool operator!=(const InstanceKey& o) const { return !(*this == o); }
};

// The weight of the look faded to, out of 256: 0 shows only the look faded
// from, 256 only the new one.
inline constexpr uint32_t kFullWeight = 256;

struct TimelinePoint {
  InstanceKey current;
  int entry = -1;             // the playlist entry; -1 without a playlist
  int64_t entryStartMs = 0;   // when it began (show time)
  std::optional<InstanceKey> previous;  // faded from, during a crossfade
  uint32_t weight = kFullWeight;        // of `current`
};

class Timeline {
 public:
  struct Entry {
    int look = 0;
    int64_t ms = 0;      // how long it plays
    int64_t fadeMs = 0;  // its crossfade from the entry before
  };
  // The reference show time for a show time: the latest restart at or
  // before it.
  using Reference = std::function<int64_t(int64_t showMs)>;

  // No entries: look 0 always.
  Timeline(std::vector<Entry> entries, Reference reference, int64_t restartFadeMs);

  // `offsetMs` shifts the playlist (a jump to an entry), not the restarts.
  TimelinePoint At(int64_t showMs, int64_t offsetMs = 0) const;
  // The offset that starts entry `entry` at `showMs`.
  int64_t OffsetStarting(int entry, int64_t showMs) const;
  // The playlist's whole length; 0 without one.
  int64_t LengthMs() const { return length_; }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  // The entry playing at a show time and when it began.
  int EntryAt(int64_t showMs, int64_t* startMs) const;

  std::vector<Entry> entries_;
  std::vector<int64_t> starts_;  // offset of each entry in the playlist
  Reference reference_;
  int64_t restartFadeMs_;
  int64_t length_ = 0;
};

}  // namespace host::show
