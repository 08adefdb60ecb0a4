// The two forms in which a show file writes times, read and written the same
// way everywhere (the file, its write-back, messages):
//   a time of day  "HH:MM", 00:00 to 23:59, as minutes after midnight
//                  (written by TimeZone.h's ClockText)
//   an instant     "YYYY-MM-DDTHH:MM:SS[.mmm]Z", UTC, years 1970 to 9999,
//                  as milliseconds since 1970-01-01T00:00:00Z
// Both are strict: two digits where two are shown, no spaces, no offset
// other than Z (a show clock that every host agrees on is UTC).
//
// Threads: [thread-safe] (pure functions). Errors: none; the parsers return
// false for text that is not of the form.
#pragma once

#include <cstdint>
#include <string>

namespace host::show {

bool ParseTimeOfDay(const std::string& text, int& minute);

// The instants a show file can name: 1970-01-01T00:00:00Z to
// 9999-12-31T23:59:59.999Z.
inline constexpr int64_t kLastInstantMs = 253402300799999;
bool ParseInstant(const std::string& text, int64_t& ms);
// The shortest form: milliseconds only when there are any.
std::string FormatInstant(int64_t ms);

}  // namespace host::show
