// The key a client is counted under when the studio bounds what one client
// address may hold (connections, viewers): the IPv4 address, also when it
// comes mapped into IPv6, or the IPv6 /64, which one host on a LAN can fill
// with addresses of its own. Loopback clients all share 127.0.0.1 and are
// not counted: their key is empty.
//
// Threads: [thread-safe] (a pure function). Errors: none.
#pragma once

#include <string>

#include <boost/asio/ip/address.hpp>

namespace host::serve {

std::string AddressKey(const boost::asio::ip::address& peer);

}  // namespace host::serve
