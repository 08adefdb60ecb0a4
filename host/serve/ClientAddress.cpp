/*
 * Builds a compact key of a family tag and raw address bytes, not printable text, so IPv4 and IPv6
 * keys cannot collide.
 */
#include "host/serve/ClientAddress.h"

namespace host::serve {

std::string AddressKey(const boost::asio::ip::address& peer) {
  if (peer.is_v6() && peer.to_v6().is_v4_mapped()) {
    return AddressKey(boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, peer.to_v6()));
  }
  if (peer.is_loopback()) return "";
  if (peer.is_v4()) {
    const auto bytes = peer.to_v4().to_bytes();
    return "4:" + std::string(bytes.begin(), bytes.end());
  }
  const auto bytes = peer.to_v6().to_bytes();
  return "6:" + std::string(bytes.begin(), bytes.begin() + 8);
}

}  // namespace host::serve
