/*
 * Converts between the text forms of times and plain integers, without the C library's calendar or
 * the machine's time zone. The parsers check length, then separators and digits, then ranges, and
 * write their result only when everything has passed. Dates go through a day count from
 * 1970-01-01, with one helper for each direction.
 */
#include "host/show/ShowTimes.h"

#include <cstdio>

namespace host::show {
namespace {

// `count` decimal digits at text[at], nothing else.
bool Digits(const std::string& text, std::size_t at, std::size_t count, int& value) {
  // Checked first, so the loop cannot read past the end. After a failure `value` may hold a
  // partial number, so callers must look at the result first.
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

bool Leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  // The index needs a month from 1 to 12; ParseInstant tests that earlier in the same condition.
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && Leap(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the date, for the proleptic Gregorian calendar
// (the count of whole eras of 400 years, then the day within the era).
int64_t DaysFromCivil(int year, int month, int day) {
  // Years are counted from March, which puts the leap day at the end of the year, so January and
  // February belong to the year before.
  const int y = month <= 2 ? year - 1 : year;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yearOfEra = y - era * 400;
  const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 146097 is the number of days in 400 years, and 719468 the days from 0000-03-01 to 1970-01-01.
  // For 2000-01-01: era 4, year of era 399, day of year 306, day of era 146037, so 584388 + 146037
  // - 719468 = 10957.
  return static_cast<int64_t>(era) * 146097 + dayOfEra - 719468;
}

void CivilFromDays(int64_t days, int& year, int& month, int& day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  // Taking out the leap days first makes the division by 365 exact: day 146037 becomes 145940,
  // which gives year 399 and not 400.
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

bool ParseTimeOfDay(const std::string& text, int& minute) {
  int h = 0, m = 0;
  if (text.size() != 5 || text[2] != ':' || !Digits(text, 0, 2, h) || !Digits(text, 3, 2, m)) return false;
  if (h > 23 || m > 59) return false;
  minute = h * 60 + m;
  return true;
}

bool ParseInstant(const std::string& text, int64_t& ms) {
  // YYYY-MM-DDTHH:MM:SS then [.mmm] then Z
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milli = 0;
  if (text.size() != 20 && text.size() != 24) return false;
  const bool ok = Digits(text, 0, 4, year) && text[4] == '-' && Digits(text, 5, 2, month) && text[7] == '-' &&
                  Digits(text, 8, 2, day) && text[10] == 'T' && Digits(text, 11, 2, hour) && text[13] == ':' &&
                  Digits(text, 14, 2, minute) && text[16] == ':' && Digits(text, 17, 2, second);
  if (!ok || text.back() != 'Z') return false;
  if (text.size() == 24 && (text[19] != '.' || !Digits(text, 20, 3, milli))) return false;
  // The order matters: the month is known to be valid before DaysInMonth uses it as an index.
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  if (hour > 23 || minute > 59 || second > 59) return false;
  const int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  ms = seconds * 1000 + milli;
  return true;
}

std::string FormatInstant(int64_t ms) {
  // Floor division, so an instant before 1970 (which no file holds) still
  // formats as a date rather than as nonsense.
  int64_t days = ms / 86400000;
  int64_t inDay = ms % 86400000;
  // Division truncates toward zero, so -1 ms first gives day 0 and -1; the correction makes it day
  // -1 and 86399999, which is 1969-12-31T23:59:59.999Z.
  if (inDay < 0) {
    inDay += 86400000;
    --days;
  }
  int year = 0, month = 0, day = 0;
  CivilFromDays(days, year, month, day);
  const int hour = static_cast<int>(inDay / 3600000), minute = static_cast<int>(inDay / 60000 % 60),
            second = static_cast<int>(inDay / 1000 % 60), milli = static_cast<int>(inDay % 1000);
  char buffer[40];
  if (milli == 0) {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", year, month, day, hour, minute, second);
  } else {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", year, month, day, hour, minute,
                  second, milli);
  }
  return buffer;
}

}  // namespace host::show
