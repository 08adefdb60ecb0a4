// When a zone is lit, and how brightly: its daily periods (ShowPlan.h's
// SchedulePeriod) read in one time zone, as a level at any instant.
//
// The rules, so that a show is predictable:
// - A period is lit from the first instant the zone's clock shows `from`
//   until the first instant it shows `to` (the next day's when `to` is not
//   after `from`: 23:00 to 01:00 spans midnight). A time the clocks skip
//   counts from the instant they jump; a time they show twice counts at its
//   first showing. So when clocks go forward, 01:30 to 03:30 lasts an hour
//   less and a period inside the skipped hour is not lit that night; when
//   they go back, 01:30 to 02:30 is lit once (not again in the repeated
//   hour), and 17:00 to 04:00 lasts an hour longer.
// - Fades lie inside the period: with fade 30 s, 17:30 to 23:00 rises from
//   black at 17:30:00 to its brightness at 17:30:30 and falls back to black
//   from 22:59:30 to 23:00:00, linearly in the brightness factor.
// - Where one period ends as the next begins (23:00), the first does not
//   fade out: the second goes from the first's brightness to its own over
//   the second's fade (1 to 0.4 from 23:00:00 to 23:01:00), never through
//   black.
// - When a change of clocks leaves a period shorter than its fades, both
//   fades shrink in proportion so that they still fit.
// - No periods: always on at brightness 1.
//
// Ownership: a Schedule is a value holding its periods and zone; copies
// share the instants of the day last asked about (they are the same).
// Threads: [thread-safe] everything; the shared day is behind a mutex.
// Errors: the constructor throws std::invalid_argument with CheckSchedule's
// first problem; nothing else throws but std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/show/ShowPlan.h"
#include "host/show/TimeZone.h"

namespace host::show {

// A period a schedule cannot run: which one, the key of the file's period
// at fault ("from", "to", "brightness", "fade"; empty for the whole period)
// and what is wrong, for the show file's reader to place in the file.
struct ScheduleProblem {
  size_t period = 0;
  std::string key;
  std::string message;
  bool operator==(const ScheduleProblem& o) const {
    return period == o.period && key == o.key && message == o.message;
  }
};

// Every problem: a time outside 00:00..23:59, a period that ends when it
// starts, a brightness outside 0..1, a fade that is negative, not finite or
// longer than half its period, and a period overlapping an earlier one.
std::vector<ScheduleProblem> CheckSchedule(const std::vector<SchedulePeriod>& periods);

// A zone's state at one instant.
struct ScheduleLevel {
  bool on = true;
  double brightness = 1;  // the factor for the zone's frames, 0..1
  int period = -1;        // the index of the period lit; -1 off or unscheduled
  int64_t sinceMs = 0;    // when that period began (Unix ms); 0 unless lit
};

// A schedule edge between two levels, for one line in the log.
struct ScheduleEdge {
  enum class Kind { kOn, kOff, kChange };
  Kind kind = Kind::kOn;
  int period = -1;   // the period entered (kOn, kChange) or left (kOff)
  std::string text;  // "on at 100 % (17:30 to 23:00), fading in over 30 s"
};

class Schedule {
 public:
  // Always on.
  Schedule() = default;
  Schedule(std::vector<SchedulePeriod> periods, TimeZone zone);
  // Copied, never moved from, so that every Schedule can answer.
  Schedule(const Schedule&) = default;
  Schedule& operator=(const Schedule&) = default;

  ScheduleLevel LevelAt(int64_t unixMs) const;

  // The edge crossed between a level and a later one, if they lie in
  // different periods (or one in none). A frame loop calls it with each
  // frame's level and the one before, so it logs each edge once.
  std::optional<ScheduleEdge> EdgeBetween(const ScheduleLevel& before, const ScheduleLevel& now) const;

  // A level as a person reads it: "always on", "off", "on at 40 % (23:00 to
  // 01:00)" (the period's brightness; a fade's current one is the level's).
  std::string Describe(const ScheduleLevel& level) const;

  const std::vector<SchedulePeriod>& periods() const { return periods_; }
  const TimeZone& zone() const { return zone_; }

 private:
  // One day's showing of a period: lit from `start` to `end` (Unix ms).
  struct Interval {
    int period;
    int64_t start;
    int64_t end;
  };
  // The showings around one local day: converting local times to instants
  // is most of a level's cost, and they change once a day.
  struct Day {
    std::mutex mutex;  // guards the members below
    int64_t day = 0;
    bool valid = false;
    std::vector<Interval> intervals;
  };
  bool Known(int period) const { return period >= 0 && static_cast<size_t>(period) < periods_.size(); }
  void AddIntervals(int64_t day, std::vector<Interval>& out) const;
  double LevelIn(const Interval& lit, const std::vector<Interval>& all, int64_t t) const;

  std::vector<SchedulePeriod> periods_;
  TimeZone zone_;
  std::shared_ptr<Day> day_ = std::make_shared<Day>();
};

}  // namespace host::show
