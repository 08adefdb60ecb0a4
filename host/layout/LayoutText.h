// The number rule every layout form shares, and how much of a layout's own
// text a message quotes. Internal to the layout readers.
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

// A value a message quotes from a layout is cut to this many characters
// (QuoteEscaped); a description or a file name is quoted whole.
inline constexpr std::size_t kQuotedLength = 60;

using text::EndsWithNoCase;
using text::Lower;
using text::QuoteEscaped;

}  // namespace host::layout_detail
