/*
 * Decides for each request whether it may pass, and makes the token and address that the studio
 * starts with. Check first looks at the peer's failure record, then takes a token from the query,
 * the Authorization header or the cookie, in that order, and compares it. A right token in the
 * query earns a redirect that sets the cookie; one from the header or cookie lets the request
 * through.
 */
#include "host/serve/AccessGate.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include <boost/asio/ip/address.hpp>
#include <boost/beast/http/field.hpp>

#include "host/serve/ModeApi.h"
#include "host/serve/ServeError.h"

namespace host::serve {
namespace {

namespace http = boost::beast::http;

// The value of `name` in a Cookie header ("a=1; b=2"), or empty.
std::string CookieValue(std::string_view header, const std::string& name) {
  std::size_t at = 0;
  while (at < header.size()) {
    std::size_t end = header.find(';', at);
    if (end == std::string_view::npos) end = header.size();
    std::string_view pair = header.substr(at, end - at);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    // The name must be followed directly by '=', so looking for "token" passes over "token2=x" as
    // well as a bare "token".
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=') {
      return std::string(pair.substr(name.size() + 1));
    }
    // After the last pair `end` is the header's size, so `at` lands one past it and the loop ends.
    at = end + 1;
  }
  return "";
}

// The value of `name` in a target's query ("/?token=abc&x=1"), undecoded
// (a token is hex or plain text without '&'), and the target without it.
bool TakeQuery(std::string_view target, const std::string& name, std::string& value, std::string& rest) {
  // Traced: "/?token=abc&x=1" gives the value "abc" and the rest "/?x=1", while "/?token=abc"
  // leaves just "/". Without a '?' both results stay untouched. If the name occurs twice the last
  // value wins, and neither copy stays in the rest.
  const std::size_t q = target.find('?');
  if (q == std::string_view::npos) return false;
  const std::string path(target.substr(0, q));
  std::string_view query = target.substr(q + 1);
  std::string kept;
  bool found = false;
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    if (part.size() > name.size() && part.substr(0, name.size()) == name && part[name.size()] == '=') {
      value = std::string(part.substr(name.size() + 1));
      found = true;
    } else if (!part.empty()) {
      kept += (kept.empty() ? "" : "&") + std::string(part);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  rest = path + (kept.empty() ? "" : "?" + kept);
  return found;
}

}  // namespace

bool AccessGate::Matches(const std::string& offered) const {
  // Constant time in the token's length: every byte is looked at.
  unsigned char diff = offered.size() == token_.size() ? 0 : 1;
  for (std::size_t i = 0; i < token_.size(); ++i) {
    // The length difference is already in `diff`, so the 0 standing in for missing bytes only
    // keeps the loop running over the whole token and cannot turn a short offer into a match.
    diff |= static_cast<unsigned char>(token_[i] ^ (i < offered.size() ? offered[i] : 0));
  }
  return diff == 0;
}

GateAnswer AccessGate::Check(const Request& request, const std::string& peer, Clock::time_point now) {
  GateAnswer answer;
  auto it = failures_.find(peer);
  // The window runs from the first wrong token, not the latest: with failures at 0, 10, 20, 30 and
  // 40 seconds, the address is let in again at 60. `it` is reset after the erase because it is
  // read again below.
  if (it != failures_.end() && now - it->second.since >= kFailureWindow) {
    failures_.erase(it);
    it = failures_.end();
  }
  // This comes before any token is read, so a blocked address gets 429 even with the right one.
  // Such requests are not counted and do not prolong the block.
  if (it != failures_.end() && it->second.count >= kMaxFailures) {
    answer.status = 429;
    answer.body = ErrorJson("too many wrong tokens from " + peer + ": try again in a minute");
    return answer;
  }
  std::string offered, rest;
  const bool inQuery = TakeQuery(request.target(), "token", offered, rest);
  // A token in the query settles the matter: header and cookie are looked at only when there is
  // none.
  if (!inQuery) {
    const std::string_view auth = request[http::field::authorization];
    const std::string bearer = "Bearer ";
    if (auth.size() > bearer.size() && auth.substr(0, bearer.size()) == bearer) {
      offered = std::string(auth.substr(bearer.size()));
    } else {
      offered = CookieValue(request[http::field::cookie], kTokenCookie);
    }
  }
  if (offered.empty()) {
    answer.body = ErrorJson("this studio needs its access token: open the address it printed when it started");
    return answer;
  }
  if (!Matches(offered)) {
    if (failures_.size() >= kMaxAddresses && it == failures_.end()) failures_.erase(failures_.begin());
    Failures& f = failures_[peer];
    // operator[] makes a record with count 0 for a new address, and only then is the window's
    // start set.
    if (f.count == 0) f.since = now;
    ++f.count;
    answer.body = ErrorJson("wrong access token");
    return answer;
  }
  answer.allowed = true;
  if (inQuery) {
    // On to the same page without the token in its address, with the cookie.
    answer.allowed = false;
    answer.status = 303;
    answer.body = "{}";
    answer.headers = {{"Location", rest},
                      {"Set-Cookie", std::string(kTokenCookie) + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict" +
                                         (secure_ ? "; Secure" : "")}};
  }
  return answer;
}

std::string LoadToken(const std::string& path) {
  if (path.empty()) {
    unsigned char bytes[16];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
      throw ServeError(std::string("no access token: the system's random source failed: ") + std::strerror(errno));
    }
    std::string token;
    const char* hex = "0123456789abcdef";
    // Each byte becomes two digits, high half first: 0xa7 gives "a7", so 16 bytes make 32 digits.
    for (const unsigned char b : bytes) token += {hex[b >> 4], hex[b & 15u]};
    return token;
  }
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) throw ServeError("token file \"" + path + "\": cannot be read");
  const std::size_t b = line.find_first_not_of(" \t\r");
  const std::size_t e = line.find_last_not_of(" \t\r");
  // A blank line becomes empty here and is then refused by the length check.
  line = b == std::string::npos ? "" : line.substr(b, e - b + 1);
  if (line.size() < 16) throw ServeError("token file \"" + path + "\": the token must have at least 16 characters");
  for (const char c : line) {
    // The token travels unencoded through a query and a cookie, where '&' and ';' would cut it
    // short.
    if (c <= ' ' || c == ';' || c == '&' || c == '%' || c == '"' || c == ',' || c == 0x7f) {
      throw ServeError("token file \"" + path + "\": a token holds no spaces, control characters or ; & % \" ,");
    }
  }
  return line;
}

bool IsLoopback(const std::string& host) {
  if (host == "localhost") return true;
  // With an error code, a host name that is no literal address does not throw; it is not looked up
  // and counts as not loopback.
  boost::system::error_code ec;
  const boost::asio::ip::address address = boost::asio::ip::make_address(host, ec);
  return !ec && address.is_loopback();
}

std::string ReadyUrl(const ListenAddress& listen, uint16_t port, const std::string& token, bool tls) {
  const std::string host = ReachableHost(listen);
  const bool v6 = host.find(':') != std::string::npos;
  return (tls ? "https://" : "http://") + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/" +
         (token.empty() ? "" : "?token=" + token);
}

}  // namespace host::serve
