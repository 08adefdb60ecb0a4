/*
 * Makes one TLS connection to a local port, then sends plain HTTP requests over it or upgrades it
 * to a WebSocket and reads frames. The constructor connects and does the handshake, and later
 * calls reuse that same stream. Each asynchronous step goes through Await, which makes it blocking
 * while the TCP stream's time limit, which acts only on asynchronous operations, still applies.
 */
#include "tests/serve/TlsClient.h"

#include <chrono>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace serve_test {

namespace ssl = boost::asio::ssl;

struct TlsClient::Connection {
  Connection(uint16_t port) : port(port), context(ssl::context::tls_client), stream(io, context) {}

  // Runs one asynchronous operation to its end.
  template <typename Start>
  boost::system::error_code Await(Start start) {
    boost::system::error_code result;
    // The trailing pack lets one handler serve handshakes, which pass only an error, and reads and
    // writes, which also pass a byte count.
    start([&result](const boost::system::error_code& ec, auto&&...) { result = ec; });
    // A context whose run() ended for lack of work stays stopped, so without this the next
    // operation would never run.
    io.restart();
    io.run();
    return result;
  }

  uint16_t port;
  asio::io_context io;
  ssl::context context;
  beast::ssl_stream<beast::tcp_stream> stream;
  // Kept between requests, since a read may take in bytes beyond the response it parses.
  beast::flat_buffer buffer;
  std::string error;
};

TlsClient::TlsClient(uint16_t port, const std::string& trustPem, const std::string& name)
    : connection_(std::make_unique<Connection>(port)) {
  Connection& c = *connection_;
  boost::system::error_code ec;
  c.context.add_certificate_authority(asio::buffer(trustPem), ec);
  c.stream.set_verify_mode(ssl::verify_peer);
  c.stream.set_verify_callback(ssl::host_name_verification(name));
  beast::get_lowest_layer(c.stream).expires_after(std::chrono::seconds(10));
  beast::get_lowest_layer(c.stream).socket().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  if (!ec) ec = c.Await([&](auto done) { c.stream.async_handshake(ssl::stream_base::client, done); });
  if (ec) c.error = ec.message();
}

// Defaulted here, where Connection is complete, as unique_ptr needs to delete it.
TlsClient::~TlsClient() = default;

// Set only by the constructor; a later failed request leaves it unchanged.
const std::string& TlsClient::error() const { return connection_->error; }

HttpReply TlsClient::Request(http::verb method, const std::string& target, const std::string& body,
                             const std::map<std::string, std::string>& headers) {
  Connection& c = *connection_;
  const http::request<http::string_body> req = RequestOf(c.port, method, target, body, headers);
  beast::get_lowest_layer(c.stream).expires_after(std::chrono::seconds(10));
  if (c.Await([&](auto done) { http::async_write(c.stream, req, done); })) return {};
  http::response<http::string_body> res;
  if (c.Await([&](auto done) { http::async_read(c.stream, c.buffer, res, done); })) return {};
  return ReplyOf(res);
}

std::optional<std::string> TlsClient::FirstFrame(const std::map<std::string, std::string>& headers) {
  Connection& c = *connection_;
  // Wraps the stream by reference, so Connection still owns the TLS session afterwards.
  beast::websocket::stream<beast::ssl_stream<beast::tcp_stream>&> ws(c.stream);
  ws.set_option(beast::websocket::stream_base::decorator([headers](beast::websocket::request_type& req) {
    for (const auto& [field, value] : headers) req.set(field, value);
  }));
  ws.read_message_max(64u << 20);
  // Set once, so the upgrade and up to ten reads share these 10 seconds.
  beast::get_lowest_layer(c.stream).expires_after(std::chrono::seconds(10));
  if (c.Await([&](auto done) { ws.async_handshake(HostOf(c.port), "/api/frames", done); })) return std::nullopt;
  for (int i = 0; i < 10; ++i) {
    beast::flat_buffer in;
    if (c.Await([&](auto done) { ws.async_read(in, done); })) return std::nullopt;
    if (ws.got_binary()) return beast::buffers_to_string(in.data());
  }
  return std::nullopt;
}

}  // namespace serve_test
