#include "host/layout/LayoutText.h"

#include <cmath>
#include <cstdio>

#include "host/util/Decimal.h"

namespace host::layout_detail {
namespace {

constexpr std::size_t kQuotedLength = 60;

std::string Escaped(std::string_view text, std::size_t limit) {
  std::string out = "\"";
  std::size_t shown = 0;
  for (const char c : text) {
    if (shown++ == limit) {
      out += "...";
      break;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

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
  if (std::fabs(number.value) > limit) return NumberFault::kOutOfRange;
  out = number.value;
  return NumberFault::kNone;
}

std::string Quote(std::string_view text) { return Escaped(text, kQuotedLength); }
std::string QuoteName(std::string_view text) { return Escaped(text, std::string_view::npos); }

}  // namespace host::layout_detail
