// How a request's bytes are framed, held strictly to RFC 9112 so that the
// server and anything in front of it can never disagree on where a request
// ends (a disagreement lets a second request hide in the first one's body).
// Checked on the head exactly as it came, before its fields are parsed:
//   - no header line is folded (obs-fold): 400;
//   - a Transfer-Encoding never stands beside a Content-Length, nor in an
//     HTTP/1.0 request, and its last coding is chunked, applied once: 400;
//     chunked is the only coding understood: 501 for any other before it.
// And the target: a path, or the absolute form "http://AUTHORITY/PATH",
// which is served as its path once the caller has checked the authority.
// The caller closes the connection after any of these refusals.
//
// Threads: [thread-safe] (pure functions).
// Errors: none thrown; refusals are returned.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace host::serve {

struct Refusal {
  unsigned status;
  std::string error;
};

// Where the head in `bytes` ends (just past its blank line), searching from
// `from` on; npos while it is incomplete.
std::size_t HeadEnd(std::string_view bytes, std::size_t from = 0);

// `head`: the request line and header lines through the blank line.
std::optional<Refusal> CheckFraming(std::string_view head);

struct AbsoluteTarget {
  std::string authority;   // "HOST:PORT", as the Host header would name it
  std::string originForm;  // "/PATH?QUERY"
};
// The target taken apart, if it is an http:// URL with an authority.
std::optional<AbsoluteTarget> ParseAbsoluteTarget(std::string_view target);

}  // namespace host::serve
