/*
 * Finds the end of a request head in a growing buffer, checks its raw lines for ambiguous framing
 * and splits absolute targets. CheckFraming first gathers what the header lines say and judges the
 * transfer fields only after the last one, so their order does not matter; a folded line is
 * refused on sight. The scan works on views into the caller's bytes, which must stay in place
 * during the call.
 */
#include "host/serve/RequestFraming.h"

#include <vector>

namespace host::serve {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

std::string_view TrimOws(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The codings of one Transfer-Encoding line, in order, empty list elements
// left out as the list syntax allows.
void AddCodings(std::string_view value, std::vector<std::string_view>& codings) {
  for (;;) {
    const std::size_t comma = value.find(',');
    const std::string_view coding = TrimOws(value.substr(0, comma));
    if (!coding.empty()) codings.push_back(coding);
    if (comma == std::string_view::npos) return;
    value.remove_prefix(comma + 1);
  }
}

}  // namespace

std::size_t HeadEnd(std::string_view bytes, std::size_t from) {
  // The blank line may straddle two reads. With 100 bytes already searched the search restarts at
  // 97, so a "\r\n\r" that ended the earlier bytes is found once its "\n" arrives.
  const std::size_t at = bytes.find("\r\n\r\n", from >= 3 ? from - 3 : 0);
  return at == std::string_view::npos ? at : at + 4;
}

std::optional<Refusal> CheckFraming(std::string_view head) {
  const std::size_t lineEnd = head.find("\r\n");
  if (lineEnd == std::string_view::npos) return std::nullopt;
  const std::string_view requestLine = head.substr(0, lineEnd);
  const bool http10 = requestLine.size() >= 8 && requestLine.substr(requestLine.size() - 8) == "HTTP/1.0";
  std::vector<std::string_view> codings;
  bool transferEncoding = false, contentLength = false;
  for (std::size_t at = lineEnd + 2; at < head.size();) {
    const std::size_t end = head.find("\r\n", at);
    const std::string_view line = head.substr(at, end - at);
    // The blank line ends the fields. An unterminated last line ends the scan too, before `end` is
    // used to step on.
    if (line.empty() || end == std::string_view::npos) break;
    at = end + 2;
    // A folded line would be read by some as part of the line before and
    // by others as a field of its own.
    if (line.front() == ' ' || line.front() == '\t') return Refusal{400, "header lines must not be folded"};
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;  // not a field: the parser refuses it
    const std::string_view name = line.substr(0, colon);
    if (IEquals(name, "content-length")) contentLength = true;
    if (IEquals(name, "transfer-encoding")) {
      transferEncoding = true;
      // Repeated lines add to one list: "gzip" on one and "chunked" on the next count as "gzip,
      // chunked".
      AddCodings(line.substr(colon + 1), codings);
    }
  }
  if (!transferEncoding) return std::nullopt;
  if (contentLength) return Refusal{400, "a request has a Content-Length or a Transfer-Encoding, not both"};
  if (http10) return Refusal{400, "Transfer-Encoding needs HTTP/1.1"};
  if (codings.empty() || !IEquals(codings.back(), "chunked")) {
    return Refusal{400, "the last transfer coding must be chunked"};
  }
  // The order of the checks picks the status: "chunked, chunked" is refused here with 400, while
  // "gzip, chunked" passes this loop and gets 501 below. The loop leaves out the last coding,
  // already known to be chunked.
  for (std::size_t i = 0; i + 1 < codings.size(); ++i) {
    if (IEquals(codings[i], "chunked")) return Refusal{400, "chunked may be applied only once"};
  }
  if (codings.size() > 1) return Refusal{501, "chunked is the only transfer coding understood"};
  return std::nullopt;
}

std::optional<AbsoluteTarget> ParseAbsoluteTarget(std::string_view target) {
  constexpr std::string_view kScheme = "http://";
  if (target.size() <= kScheme.size() || !IEquals(target.substr(0, kScheme.size()), kScheme)) return std::nullopt;
  const std::string_view rest = target.substr(kScheme.size());
  const std::size_t end = rest.find_first_of("/?#");
  AbsoluteTarget parsed;
  parsed.authority = std::string(rest.substr(0, end));
  if (parsed.authority.empty()) return std::nullopt;
  const std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  parsed.originForm = tail.empty() || tail.front() != '/' ? "/" + std::string(tail) : std::string(tail);
  return parsed;
}

}  // namespace host::serve
