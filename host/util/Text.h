// Small text helpers the host's messages and file names share, so that a
// number or a quoted name reads the same in every command.
//
// [thread-safe] Pure functions of their arguments; none throws but for
// std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace host::text {

// "NAME" in double quotes, as messages name a user's text.
inline std::string Quote(std::string_view text) {
  std::string out = "\"";
  out.append(text);
  return out + "\"";
}

// As Quote, for text that may hold anything (read from a file): quotes,
// backslashes and control bytes (a NUL among them) escaped, and past `limit`
// characters cut short with "...".
inline std::string QuoteEscaped(std::string_view text, std::size_t limit = std::string_view::npos) {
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

// `v` with exactly `decimals` digits after the point: Fixed(0.5, 2) "0.50".
inline std::string Fixed(double v, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
  return buffer;
}

// `v` as short as it reads plainly (printf's %g): 2 "2", 0.01 "0.01".
inline std::string Number(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%g", v);
  return buffer;
}

// ASCII letters in lower case; other bytes (UTF-8 included) unchanged.
inline std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

inline bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Whether `text` ends with `tail` (given in lower case) in any case: a file
// name's ".JSON" is a ".json".
inline bool EndsWithNoCase(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && Lower(text.substr(text.size() - tail.size())) == tail;
}

// A count with its noun, singular for exactly one: "1 light", "2 lights".
inline std::string Counted(uint64_t n, const std::string& noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

}  // namespace host::text
