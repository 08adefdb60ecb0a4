// Which requests the studio answers, against DNS rebinding and cross-site
// requests from other pages a browser has open:
//   - the Host header must name the server as its user reaches it: the
//     listen address, localhost, 127.0.0.1 or [::1], with the port (without
//     it only on port 80, or 443 over TLS); when listening on every address (0.0.0.0, ::)
//     any IP-literal host is accepted too, as rebinding needs a name; beyond
//     loopback, this machine's own name (and NAME.local) is too;
//   - a request that changes state (POST) or opens the frame stream may
//     carry an Origin only if it is http:// (https:// over TLS) followed by
//     an accepted Host.
//
// Threads: [thread-safe] after construction (const operations only).
// Errors: none.
#pragma once

#include <cstdint>
#include <string>

namespace host::serve {

class RequestGuard {
 public:
  // `tls`: the server speaks https://, and so must the pages' origins.
  RequestGuard(const std::string& listenHost, uint16_t port, bool tls = false);

  bool HostAllowed(const std::string& host) const;
  // `origin` empty: the header was absent (a same-origin GET, a tool).
  bool OriginAllowed(const std::string& origin) const;

 private:
  bool NameAllowed(const std::string& name) const;

  std::string listenHost_;
  uint16_t port_;
  bool tls_;
  bool wildcard_;
  std::string machineName_;  // beyond loopback: gethostname()'s, lower case
};

}  // namespace host::serve
