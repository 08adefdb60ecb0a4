// One connection's byte stream, plain TCP or TLS over it, behind one type,
// so the HTTP session and the frame stream's WebSocket are written once for
// both. It is an asynchronous stream as Beast takes it (http::async_write,
// websocket::stream<ServerStream>); its lowest layer, for time limits, the
// socket and closing, is the TCP stream beneath either.
//
// A TLS stream starts with the handshake (Handshake), which keeps to the
// time limit set on the TCP stream like any read. Ending a TLS connection
// sends its close notice first (Shutdown), waiting for the peer's within
// the time limit.
//
// Ownership: owns the socket (and the TLS state, which borrows the server's
// TLS context: the context must outlive every stream).
// Threads: [io-thread], one operation of a kind at a time, as any Asio
// stream.
// Errors: none thrown; operations complete with an error code (Handshake
// and Shutdown on a plain stream are a caller's bug: std::bad_variant_access).
#pragma once

#include <utility>
#include <variant>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/teardown.hpp>

namespace host::serve {

class ServerStream {
 public:
  using executor_type = boost::beast::tcp_stream::executor_type;
  using Plain = boost::beast::tcp_stream;
  using Tls = boost::beast::ssl_stream<boost::beast::tcp_stream>;

  // `tls`: null for plain TCP.
  ServerStream(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context* tls)
      : stream_(MakeStream(std::move(socket), tls)) {}

  bool tls() const { return std::holds_alternative<Tls>(stream_); }
  executor_type get_executor() { return tcp().get_executor(); }
  // The TCP stream beneath: its time limits bound every operation above it.
  Plain& tcp() { return tls() ? std::get<Tls>(stream_).next_layer() : std::get<Plain>(stream_); }
  boost::asio::ip::tcp::socket& socket() { return tcp().socket(); }
  void close() { tcp().close(); }

  template <typename Buffers, typename Handler>
  void async_read_some(const Buffers& buffers, Handler&& handler) {
    if (Tls* s = std::get_if<Tls>(&stream_)) return s->async_read_some(buffers, std::forward<Handler>(handler));
    std::get<Plain>(stream_).async_read_some(buffers, std::forward<Handler>(handler));
  }
  template <typename Buffers, typename Handler>
  void async_write_some(const Buffers& buffers, Handler&& handler) {
    if (Tls* s = std::get_if<Tls>(&stream_)) return s->async_write_some(buffers, std::forward<Handler>(handler));
    std::get<Plain>(stream_).async_write_some(buffers, std::forward<Handler>(handler));
  }
  // TLS only, as Shutdown: the server's side of the handshake;
  // `handler(error_code)`.
  template <typename Handler>
  void Handshake(Handler&& handler) {
    std::get<Tls>(stream_).async_handshake(boost::asio::ssl::stream_base::server, std::forward<Handler>(handler));
  }
  // Sends TLS's close notice and waits for the peer's; `handler(error_code)`.
  template <typename Handler>
  void Shutdown(Handler&& handler) {
    std::get<Tls>(stream_).async_shutdown(std::forward<Handler>(handler));
  }

  // What a WebSocket does to end the connection beneath it.
  friend void teardown(boost::beast::role_type role, ServerStream& s, boost::system::error_code& ec) {
    using boost::beast::websocket::teardown;
    if (Tls* t = std::get_if<Tls>(&s.stream_)) return teardown(role, *t, ec);
    teardown(role, std::get<Plain>(s.stream_), ec);
  }
  template <typename Handler>
  friend void async_teardown(boost::beast::role_type role, ServerStream& s, Handler&& handler) {
    using boost::beast::websocket::async_teardown;
    if (Tls* t = std::get_if<Tls>(&s.stream_)) return async_teardown(role, *t, std::forward<Handler>(handler));
    async_teardown(role, std::get<Plain>(s.stream_), std::forward<Handler>(handler));
  }
  friend void beast_close_socket(ServerStream& s) { s.close(); }

 private:
  static std::variant<Plain, Tls> MakeStream(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context* tls) {
    if (tls == nullptr) return std::variant<Plain, Tls>(std::in_place_type<Plain>, std::move(socket));
    return std::variant<Plain, Tls>(std::in_place_type<Tls>, std::move(socket), *tls);
  }

  std::variant<Plain, Tls> stream_;
};

}  // namespace host::serve
