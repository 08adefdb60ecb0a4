// A test's TLS client of the studio, as a careful browser is: it trusts
// exactly the certificate it is given (nothing from the system), verifies
// the peer and checks the name it connects by against the certificate.
// HTTP requests and the frame stream over it, on 127.0.0.1; every step
// is bounded by a time limit on the TCP stream, so a server that stops
// answering fails the test instead of hanging it.
//
// Built once (TlsClient.cpp, the target serve_tls_client) for every test
// that uses it: the TLS and WebSocket templates are the slowest code of
// the tests to compile.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "tests/serve/StudioClient.h"

namespace serve_test {

class TlsClient {
 public:
  // `trustPem`: the one certificate trusted; `name`: what the certificate
  // must name (the host as a browser's address bar would have it).
  TlsClient(uint16_t port, const std::string& trustPem, const std::string& name = "127.0.0.1");
  ~TlsClient();
  TlsClient(const TlsClient&) = delete;
  TlsClient& operator=(const TlsClient&) = delete;

  // Empty when the handshake held, else why it failed.
  const std::string& error() const;

  HttpReply Request(http::verb method, const std::string& target, const std::string& body = "",
                    const std::map<std::string, std::string>& headers = {});

  // Upgrades this connection to the frame stream and returns its first
  // binary message (a frame; stats may come before it); nullopt when the
  // upgrade is refused or no frame comes.
  std::optional<std::string> FirstFrame(const std::map<std::string, std::string>& headers = {});

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

}  // namespace serve_test
