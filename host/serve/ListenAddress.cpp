/*
 * Splits a HOST:PORT text into the host as written, a numeric address to bind and a port, and
 * finds a host to show to other machines. The system's interfaces are asked for only when the
 * listen address is a wildcard.
 */
#include "host/serve/ListenAddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <boost/asio/ip/address.hpp>

#include "host/serve/ServeError.h"
#include "host/util/Text.h"

namespace host::serve {

ListenAddress ParseListenAddress(const std::string& text) {
  const auto fail = [&](const std::string& why) { return ServeError("--listen \"" + text + "\": " + why); };
  // The last colon splits, so "[::1]:8080" gives "[::1]" and "8080". A bare "::1" gives ":" and
  // "1", and the colon left in the host has it refused below.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) throw fail("expected HOST:PORT");
  ListenAddress address;
  address.host = text.substr(0, colon);
  const std::string port = text.substr(colon + 1);
  if (address.host.size() >= 2 && address.host.front() == '[' && address.host.back() == ']') {
    address.host = address.host.substr(1, address.host.size() - 2);
  } else if (address.host.find(':') != std::string::npos) {
    throw fail("an IPv6 address must be written in brackets, e.g. [::1]:8080");
  }
  // The length and digit checks come first, so std::stoul sees at most 99999 and cannot throw.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
      std::stoul(port) > 65535) {
    throw fail("the port must be a number from 0 to 65535");
  }
  address.port = static_cast<uint16_t>(std::stoul(port));
  address.ip = address.host == "localhost" ? "127.0.0.1" : address.host;
  boost::system::error_code ec;
  boost::asio::ip::make_address(address.ip, ec);
  if (ec) throw fail(text::Quote(address.host) + " is not an IP address or localhost");
  return address;
}

std::string ReachableHost(const ListenAddress& listen) {
  if (listen.ip != "0.0.0.0" && listen.ip != "::") return listen.host;
  std::string found = listen.host;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return found;
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    const in_addr a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
    if ((ntohl(a.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN];
    if (::inet_ntop(AF_INET, &a, text, sizeof text) != nullptr) {
      found = text;
      break;
    }
  }
  ::freeifaddrs(list);
  return found;
}

}  // namespace host::serve
