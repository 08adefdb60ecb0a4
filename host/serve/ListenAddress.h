// Where the studio listens: "HOST:PORT" with HOST an IPv4 address, an IPv6
// address in brackets ("[::1]:8080") or "localhost" (127.0.0.1), PORT 0 to
// 65535 (0: any free port, chosen when binding).
//
// Threads: [thread-safe] (plain values and a pure function).
// Errors: ParseListenAddress throws ServeError ("--listen \"TEXT\": ...").
#pragma once

#include <cstdint>
#include <string>

namespace host::serve {

inline constexpr const char* kDefaultListen = "127.0.0.1:8080";

struct ListenAddress {
  std::string host;  // as written, without brackets
  std::string ip;    // the address to bind, numeric
  uint16_t port = 0;
};

ListenAddress ParseListenAddress(const std::string& text);

// The address another machine reaches a listener on: its own for a
// wildcard (0.0.0.0, ::) the first non-loopback IPv4 address of this
// machine, else the listen host as it is.
std::string ReachableHost(const ListenAddress& listen);

}  // namespace host::serve
