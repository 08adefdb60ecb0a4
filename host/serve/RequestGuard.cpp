/*
 * Decides from the Host and Origin headers whether a request is meant for this server. The
 * constructor settles the accepted names in lower case; HostAllowed splits a header into name and
 * port and checks both. OriginAllowed strips the scheme and hands the rest to HostAllowed, so both
 * headers obey one rule.
 */
#include "host/serve/RequestGuard.h"

#include <unistd.h>

#include <boost/asio/ip/address.hpp>

namespace host::serve {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool IsIpLiteral(const std::string& name) {
  boost::system::error_code ec;
  boost::asio::ip::make_address(name, ec);
  return !ec;
}

}  // namespace

RequestGuard::RequestGuard(const std::string& listenHost, uint16_t port, bool tls)
    : listenHost_(Lower(listenHost)), port_(port), tls_(tls), wildcard_(listenHost_ == "0.0.0.0" || listenHost_ == "::") {
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(listenHost_ == "localhost" ? "127.0.0.1" : listenHost_, ec);
  // On loopback machineName_ stays empty, which keeps NameAllowed from accepting the machine's
  // name. A wildcard is not loopback and goes on.
  if (ec || address.is_loopback()) return;
  char name[256] = {};
  // The last byte stays zero, so a cut-off name is still terminated.
  if (::gethostname(name, sizeof name - 1) == 0) machineName_ = Lower(name);
}

bool RequestGuard::NameAllowed(const std::string& name) const {
  if (name == listenHost_ || name == "localhost" || name == "127.0.0.1" || name == "::1") return true;
  if (!machineName_.empty() && (name == machineName_ || name == machineName_ + ".local")) return true;
  return wildcard_ && IsIpLiteral(name);
}

bool RequestGuard::HostAllowed(const std::string& hostHeader) const {
  const std::string host = Lower(hostHeader);
  std::string name = host, port;
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    if (close == std::string::npos) return false;
    name = host.substr(1, close - 1);
    const std::string rest = host.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
    }
  } else {
    // An unbracketed "::1" splits at its first colon into an empty name and port ":1", which the
    // port check refuses.
    const std::size_t colon = host.find(':');
    if (colon != std::string::npos) {
      name = host.substr(0, colon);
      port = host.substr(colon + 1);
    }
  }
  // Ports are compared as text, so "08080" does not match 8080.
  if (port.empty() ? port_ != (tls_ ? 443 : 80) : port != std::to_string(port_)) return false;
  return NameAllowed(name);
}

bool RequestGuard::OriginAllowed(const std::string& origin) const {
  if (origin.empty()) return true;
  const std::string prefix = tls_ ? "https://" : "http://";
  if (Lower(origin.substr(0, prefix.size())) != prefix) return false;
  const std::string rest = origin.substr(prefix.size());
  if (rest.find('/') != std::string::npos) return false;
  return HostAllowed(rest);
}

}  // namespace host::serve
