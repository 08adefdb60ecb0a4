// The number rule every layout form shares, and how a layout's own text is
// quoted in a message. Internal to the layout readers.
//
// A coordinate, a pitch, an offset or an angle is a decimal number by the
// host's one rule (host/util/Decimal.h): 12, -0.5, .5, 1.25e3, no
// hexadecimal, inf or nan. The value is the nearest double (strtod's
// rounding, as the JSON reader's), so the same text gives the same bits in
// every form.
//
// Threads: [thread-safe] pure functions. Errors: none besides std::bad_alloc.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/util/Text.h"

namespace host::layout_detail {

enum class NumberFault { kNone, kNotANumber, kNotFinite, kOutOfRange, kTooLong };

// Longer numbers are refused unread: no real coordinate needs them, and
// converting millions of digits would take seconds.
inline constexpr std::size_t kMaxNumberLength = 1000;

// Reads `text` whole by the rule above into `out`; kNotFinite for inf or
// nan, kOutOfRange when the value overflows or lies beyond `limit` in
// magnitude, kTooLong past kMaxNumberLength characters.
NumberFault ParseNumber(std::string_view text, double limit, double& out);

// `text` in double quotes, with quotes, backslashes and control bytes (a NUL
// among them) escaped. Quote cuts a value to about 60 characters; QuoteName
// keeps a description or a file name whole.
std::string Quote(std::string_view text);
std::string QuoteName(std::string_view text);

using text::EndsWithNoCase;
using text::Lower;

}  // namespace host::layout_detail
