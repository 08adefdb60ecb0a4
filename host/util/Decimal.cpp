/*
 * Checks a text against a strict grammar and only then lets strtod make the value. The check must
 * cover the whole text, because strtod alone would skip leading spaces, read hexadecimal and stop
 * quietly at trailing characters.
 */
#include "host/util/Decimal.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "host/util/Text.h"

namespace host::text {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t Digits(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && IsDigit(text[end])) ++end;
  return end - at;
}

bool IsSign(std::string_view text, std::size_t at) {
  return at < text.size() && (text[at] == '+' || text[at] == '-');
}

bool IsDecimal(std::string_view text) {
  std::size_t i = IsSign(text, 0) ? 1 : 0;
  const std::size_t whole = Digits(text, i);
  i += whole;
  std::size_t fraction = 0;
  if (i < text.size() && text[i] == '.') {
    fraction = Digits(text, ++i);
    i += fraction;
  }
  // One side of the point may be empty, as in "5." or ".5", but not both: "." and "+" fail.
  if (whole == 0 && fraction == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (IsSign(text, i)) ++i;
    const std::size_t exponent = Digits(text, i);
    // An exponent mark needs digits, so "1e" and "1e+" fail.
    if (exponent == 0) return false;
    i += exponent;
  }
  return i == text.size();
}

bool IsNonFiniteWord(std::string_view text) {
  if (IsSign(text, 0)) text.remove_prefix(1);
  const std::string word = Lower(text);
  return word == "inf" || word == "infinity" || word == "nan";
}

}  // namespace

Decimal ParseDecimal(std::string_view text) {
  Decimal out;
  if (IsNonFiniteWord(text)) {
    out.fault = DecimalFault::kNonFiniteWord;
    return out;
  }
  if (!IsDecimal(text)) return out;
  // A string_view need not end in a null character, which strtod relies on.
  const std::string terminated(text);
  // strtod sets errno only on a fault, so an old ERANGE would be taken for this text's. "1e999"
  // gives infinity and kOverflow.
  errno = 0;
  out.value = std::strtod(terminated.c_str(), nullptr);
  if (errno != ERANGE) {
    out.fault = DecimalFault::kNone;
  } else {
    out.fault = std::isinf(out.value) ? DecimalFault::kOverflow : DecimalFault::kUnderflow;
  }
  return out;
}

}  // namespace host::text
