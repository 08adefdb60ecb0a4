// A test's TLS client of the studio, as a careful browser is: it trusts
// exactly the certificate it is given (nothing from the system), verifies
// the peer and checks the name it connects by against the certificate.
// HTTP requests and the frame stream over it, on 127.0.0.1; every step
// is bounded by a time limit on the TCP stream, so a server that stops
// answering fails the test instead of hanging it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "tests/serve/StudioClient.h"

namespace serve_test {

namespace ssl = boost::asio::ssl;

class TlsClient {
 public:
  // `trustPem`: the one certificate trusted; `name`: what the certificate
  // must name (the host as a browser's address bar would have it).
  TlsClient(uint16_t port, const std::string& trustPem, const std::string& name = "127.0.0.1")
      : port_(port), context_(ssl::context::tls_client), stream_(io_, context_) {
    boost::system::error_code ec;
    context_.add_certificate_authority(asio::buffer(trustPem), ec);
    stream_.set_verify_mode(ssl::verify_peer);
    stream_.set_verify_callback(ssl::host_name_verification(name));
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(10));
    beast::get_lowest_layer(stream_).socket().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
    if (!ec) ec = Await([&](auto done) { stream_.async_handshake(ssl::stream_base::client, done); });
    if (ec) error_ = ec.message();
  }

  // Empty when the handshake held, else why it failed.
  const std::string& error() const { return error_; }

  HttpReply Request(http::verb method, const std::string& target, const std::string& body = "",
                    const std::map<std::string, std::string>& headers = {}) {
    const http::request<http::string_body> req = RequestOf(port_, method, target, body, headers);
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(10));
    if (Await([&](auto done) { http::async_write(stream_, req, done); })) return {};
    http::response<http::string_body> res;
    if (Await([&](auto done) { http::async_read(stream_, buffer_, res, done); })) return {};
    return ReplyOf(res);
  }

  // Upgrades this connection to the frame stream and returns its first
  // binary message (a frame; stats may come before it); nullopt when the
  // upgrade is refused or no frame comes.
  std::optional<std::string> FirstFrame(const std::map<std::string, std::string>& headers = {}) {
    beast::websocket::stream<beast::ssl_stream<beast::tcp_stream>&> ws(stream_);
    ws.set_option(beast::websocket::stream_base::decorator([headers](beast::websocket::request_type& req) {
      for (const auto& [field, value] : headers) req.set(field, value);
    }));
    ws.read_message_max(64u << 20);
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(10));
    if (Await([&](auto done) { ws.async_handshake(HostOf(port_), "/api/frames", done); })) return std::nullopt;
    for (int i = 0; i < 10; ++i) {
      beast::flat_buffer in;
      if (Await([&](auto done) { ws.async_read(in, done); })) return std::nullopt;
      if (ws.got_binary()) return beast::buffers_to_string(in.data());
    }
    return std::nullopt;
  }

 private:
  // Runs one asynchronous operation to its end.
  template <typename Start>
  boost::system::error_code Await(Start start) {
    boost::system::error_code result;
    start([&result](const boost::system::error_code& ec, auto&&...) { result = ec; });
    io_.restart();
    io_.run();
    return result;
  }

  uint16_t port_;
  asio::io_context io_;
  ssl::context context_;
  beast::ssl_stream<beast::tcp_stream> stream_;
  beast::flat_buffer buffer_;
  std::string error_;
};

}  // namespace serve_test
