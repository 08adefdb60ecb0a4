/*
 * Checks length, then syntax, then magnitude, and writes `out` only when all three pass, so
 * callers keep their old value on a fault.
 */
#include "host/layout/LayoutText.h"

#include <cmath>

#include "host/util/Decimal.h"

namespace host::layout_detail {

NumberFault ParseNumber(std::string_view text, double limit, double& out) {
  if (text.size() > kMaxNumberLength) return NumberFault::kTooLong;
  const text::Decimal number = text::ParseDecimal(text);
  switch (number.fault) {
    case text::DecimalFault::kNotADecimal: return NumberFault::kNotANumber;
    case text::DecimalFault::kNonFiniteWord: return NumberFault::kNotFinite;
    case text::DecimalFault::kOverflow: return NumberFault::kOutOfRange;
    case text::DecimalFault::kNone:
    case text::DecimalFault::kUnderflow: break;  // a coordinate that close to 0 is 0
  }
  // A magnitude equal to the limit is accepted: 360 passes a limit of 360.
  if (std::fabs(number.value) > limit) return NumberFault::kOutOfRange;
  out = number.value;
  return NumberFault::kNone;
}

}  // namespace host::layout_detail
