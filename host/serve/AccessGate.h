// The access token of a studio reachable beyond this machine: every
// request must bring it, so another person on the network cannot steer the
// lights. A browser brings it once, in the address printed at start
// (/?token=TOKEN), and is sent on to the same page without it, holding a
// cookie (HttpOnly, SameSite=Strict, Secure over TLS) that it sends from
// then on; a tool may send "Authorization: Bearer TOKEN".
//
// A wrong token is answered 401 and counted per address: after
// kMaxFailures wrong ones within kFailureWindow an address gets 429 until
// the window has passed, so a token cannot be guessed by trying. A request
// with no token at all is only refused (the page's own icon, a first
// visit). Tokens are compared in constant time.
//
// Ownership: plain state. Threads: [io-thread] (the failure counts); the
// token itself is constant. Errors: LoadToken throws ServeError for a file
// that cannot be read or holds no token.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "host/serve/ListenAddress.h"

namespace host::serve {

inline constexpr const char* kTokenCookie = "modehost_token";

struct GateAnswer {
  bool allowed = false;
  unsigned status = 401;
  std::string body;  // JSON
  std::vector<std::pair<std::string, std::string>> headers;
};

class AccessGate {
 public:
  using Request = boost::beast::http::request<boost::beast::http::string_body>;
  using Clock = std::chrono::steady_clock;
  static constexpr int kMaxFailures = 5;
  static constexpr std::chrono::seconds kFailureWindow{60};
  static constexpr std::size_t kMaxAddresses = 4096;  // remembered at once

  // `secure`: served over TLS, so the cookie is sent over TLS only.
  AccessGate(std::string token, bool secure) : token_(std::move(token)), secure_(secure) {}

  // `peer`: the client's address; `now`: for the failure window.
  GateAnswer Check(const Request& request, const std::string& peer, Clock::time_point now);
  const std::string& token() const { return token_; }

 private:
  struct Failures {
    int count = 0;
    Clock::time_point since{};
  };
  bool Matches(const std::string& offered) const;

  std::string token_;
  bool secure_;
  std::map<std::string, Failures> failures_;
};

// A token from a file (its first line, spaces trimmed; at least 16
// characters), or a fresh random one (32 hex digits from the system's
// random source) when `path` is empty.
std::string LoadToken(const std::string& path);

// Whether a listen host is this machine only (127.0.0.0/8, ::1, localhost).
bool IsLoopback(const std::string& host);

// The address to open: "http://HOST:PORT/" ("https://" with `tls`), HOST as
// another machine reaches it (ReachableHost), with "?token=TOKEN" when
// there is one.
std::string ReadyUrl(const ListenAddress& listen, uint16_t port, const std::string& token, bool tls = false);

}  // namespace host::serve
