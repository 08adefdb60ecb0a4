// The one rule for a decimal number a user writes, in a layout or as a
// setting's value: an optional sign, digits with an optional fraction (or a
// fraction alone), an optional exponent: 12, -0.5, +.5, 5., 1.25e3. Nothing
// else: no spaces, no hexadecimal, no inf or nan. The value is strtod's, the
// nearest double, so the same text gives the same bits wherever it is read
// (a mode's std::stod included).
//
// Threads: [thread-safe] a pure function. Errors: none besides
// std::bad_alloc; a text that breaks the rule is a fault in the result.
#pragma once

#include <string_view>

namespace host::text {

enum class DecimalFault {
  kNone,
  kNotADecimal,    // the text breaks the rule
  kNonFiniteWord,  // inf, infinity or nan (any case, any sign): not a decimal either
  kOverflow,       // beyond the largest double; value is +-infinity
  kUnderflow,      // too close to 0 to be held in full; value is what strtod made of it
};

struct Decimal {
  DecimalFault fault = DecimalFault::kNotADecimal;
  double value = 0;
};

// Reads `text` whole by the rule above.
Decimal ParseDecimal(std::string_view text);

}  // namespace host::text
