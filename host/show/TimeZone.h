// A time zone as the show's clock reads it: instants (milliseconds since the
// Unix epoch, UTC) to local wall-clock time and back, from the operating
// system's time zone database (/usr/share/zoneinfo, Debian's tzdata).
// The zone's rules are read once, when it is loaded; converting afterwards
// reads no file and takes no lock, so a frame can afford it.
//
// Local days are numbered: day 0 is 1970-01-01 in the zone's calendar, so
// "the day before" is day - 1 whatever the month.
//
// Ownership: a TimeZone is a cheap value (a handle to rules the library
// keeps for the life of the process); copy it freely.
// Threads: [thread-safe] everything; a TimeZone is immutable and the process's
// TZ variable is only read (by the machine's zone), never set.
// Errors: Load throws std::invalid_argument for a name the database does not
// know; LatestDailyInstant throws std::invalid_argument for a minute outside
// 0..1439. Nothing else throws but std::bad_alloc.
#pragma once

#include <cstdint>
#include <string>

#include <absl/time/time.h>

namespace host::show {

constexpr int kMinutesPerDay = 24 * 60;
constexpr int64_t kMsPerMinute = 60 * 1000;
constexpr int64_t kMsPerDay = kMinutesPerDay * kMsPerMinute;

// What a zone's clock shows at one instant.
struct LocalTime {
  int64_t day = 0;           // the local date, as a day number
  int64_t msOfDay = 0;       // milliseconds since local midnight, 0..86399999
  int utcOffsetSeconds = 0;  // local time minus UTC at that instant
};

class TimeZone {
 public:
  // UTC.
  TimeZone();

  // The zone an IANA name ("Europe/Berlin", "UTC") names; empty: the
  // machine's (the TZ variable if set, else /etc/localtime, else UTC).
  // Throws std::invalid_argument("unknown time zone \"Europe/Berln\"").
  static TimeZone Load(const std::string& name);

  // The name as loaded; for the machine's zone, what the system calls it.
  std::string name() const { return zone_.name(); }

  LocalTime At(int64_t unixMs) const;

  // The first instant at which the local clock shows `minuteOfDay` on `day`.
  // A time that a change of clocks skips (02:30 when 02:00 becomes 03:00)
  // maps to the instant of the change; a time shown twice (when clocks go
  // back) maps to its first showing. So the mapping never goes backwards:
  // a later local time never gets an earlier instant.
  int64_t FirstInstant(int64_t day, int minuteOfDay) const;

  // The day number of a date in the proleptic Gregorian calendar.
  static int64_t DayNumber(int year, int month, int dayOfMonth);

 private:
  explicit TimeZone(absl::TimeZone zone) : zone_(zone) {}
  absl::TimeZone zone_;
};

// "17:30" for minute 1050 of a day.
std::string ClockText(int minuteOfDay);
// Whether a minute is a time of day, 00:00 to 23:59; and the text that says
// it is not.
bool IsMinuteOfDay(int minute);
std::string NotMinuteOfDay(int minute);

// The latest instant at or before `nowMs` at which the zone's clock showed
// `minuteOfDay`, by FirstInstant's rule: on a day that skips that time, the
// instant of the change; on a day that shows it twice, the first showing.
int64_t LatestDailyInstant(int minuteOfDay, const TimeZone& zone, int64_t nowMs);

}  // namespace host::show
