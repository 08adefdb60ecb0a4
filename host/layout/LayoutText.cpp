#include "host/layout/LayoutText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace host::layout_detail {
namespace {

constexpr std::size_t kQuotedLength = 60;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t Digits(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && IsDigit(text[end])) ++end;
  return end - at;
}

bool IsDecimal(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t whole = Digits(text, i);
  i += whole;
  std::size_t fraction = 0;
  if (i < text.size() && text[i] == '.') {
    fraction = Digits(text, ++i);
    i += fraction;
  }
  if (whole == 0 && fraction == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exponent = Digits(text, i);
    if (exponent == 0) return false;
    i += exponent;
  }
  return i == text.size();
}

bool IsNonFiniteWord(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  const std::string word = Lower(text);
  return word == "inf" || word == "infinity" || word == "nan";
}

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

NumberFault ParseDecimal(std::string_view text, double limit, double& out) {
  if (text.size() > kMaxNumberLength) return NumberFault::kTooLong;
  if (IsNonFiniteWord(text)) return NumberFault::kNotFinite;
  if (!IsDecimal(text)) return NumberFault::kNotANumber;
  const std::string terminated(text);
  const double value = std::strtod(terminated.c_str(), nullptr);
  if (!std::isfinite(value) || std::fabs(value) > limit) return NumberFault::kOutOfRange;
  out = value;
  return NumberFault::kNone;
}

std::string Quote(std::string_view text) { return Escaped(text, kQuotedLength); }
std::string QuoteName(std::string_view text) { return Escaped(text, std::string_view::npos); }

}  // namespace host::layout_detail
