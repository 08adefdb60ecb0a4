#include "host/show/TimeZone.h"

#include <absl/time/civil_time.h>

#include <cstdio>
#include <stdexcept>
#include <string_view>

#include "host/util/Text.h"

namespace host::show {
namespace {

const absl::CivilDay kDayZero(1970, 1, 1);

// IANA names are words of letters, digits, '_', '-', '+' and '.' joined by
// '/'. The library reads a name as a file below the database's folder, so a
// name of any other shape (an absolute path, "..", "file:...") is refused
// before it gets there: the show file picks a zone, not a file to read.
bool IsZoneName(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view word = name.substr(start, end - start);
    if (word.empty() || word == "." || word == "..") return false;
    for (char c : word) {
      bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                c == '-' || c == '+' || c == '.';
      if (!ok) return false;
    }
    start = end + 1;
  }
  return true;
}

int64_t UnixMs(absl::Time t) { return absl::ToUnixMillis(t); }

}  // namespace

TimeZone::TimeZone() : zone_(absl::UTCTimeZone()) {}

TimeZone TimeZone::Load(const std::string& name) {
  if (name.empty()) return TimeZone(absl::LocalTimeZone());
  absl::TimeZone zone;
  if (!IsZoneName(name) || !absl::LoadTimeZone(name, &zone)) {
    throw std::invalid_argument("unknown time zone " + text::Quote(name));
  }
  return TimeZone(zone);
}

LocalTime TimeZone::At(int64_t unixMs) const {
  absl::TimeZone::CivilInfo info = zone_.At(absl::FromUnixMillis(unixMs));
  LocalTime local;
  local.day = absl::CivilDay(info.cs) - kDayZero;
  local.msOfDay = ((info.cs.hour() * 60 + info.cs.minute()) * 60 + info.cs.second()) * int64_t{1000} +
                  absl::ToInt64Milliseconds(info.subsecond);
  local.utcOffsetSeconds = info.offset;
  return local;
}

int64_t TimeZone::FirstInstant(int64_t day, int minuteOfDay) const {
  absl::CivilMinute civil = absl::CivilMinute(kDayZero + day) + minuteOfDay;
  absl::TimeZone::TimeInfo info = zone_.At(civil);
  switch (info.kind) {
    case absl::TimeZone::TimeInfo::SKIPPED:
      return UnixMs(info.trans);
    case absl::TimeZone::TimeInfo::UNIQUE:
    case absl::TimeZone::TimeInfo::REPEATED:
      break;
  }
  return UnixMs(info.pre);
}

int64_t TimeZone::DayNumber(int year, int month, int dayOfMonth) {
  return absl::CivilDay(year, month, dayOfMonth) - kDayZero;
}

std::string ClockText(int minuteOfDay) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", minuteOfDay / 60, minuteOfDay % 60);
  return text;
}

bool IsMinuteOfDay(int minute) { return minute >= 0 && minute < kMinutesPerDay; }

std::string NotMinuteOfDay(int minute) {
  return "minute " + std::to_string(minute) + " is not a time of day (00:00 to 23:59)";
}

int64_t LatestDailyInstant(int minuteOfDay, const TimeZone& zone, int64_t nowMs) {
  if (!IsMinuteOfDay(minuteOfDay)) throw std::invalid_argument(NotMinuteOfDay(minuteOfDay));
  // Where the clock goes back over midnight, the next day's time may already
  // have been shown; so look from tomorrow backwards. Yesterday's showing is
  // always at or before now; the day before only guards the ends of time,
  // where instants saturate.
  int64_t today = zone.At(nowMs).day;
  for (int64_t day = today + 1; day >= today - 2; --day) {
    int64_t instant = zone.FirstInstant(day, minuteOfDay);
    if (instant <= nowMs) return instant;
  }
  return nowMs;
}

}  // namespace host::show
