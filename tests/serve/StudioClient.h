// A test's side of the studio's server: plain HTTP requests, raw bytes for
// the malformed ones, and WebSocket clients, all on 127.0.0.1. The HTTP
// reads have time limits, so a server that stops answering fails the test
// instead of hanging it; the WebSocket readers are bounded by the test's
// own time limit.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace serve_test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct HttpReply {
  int status = 0;  // 0: the connection closed without a reply
  std::string body;
  std::map<std::string, std::string> headers;
};

inline void SetTimeouts(tcp::socket& socket, int seconds = 10) {
  timeval tv{seconds, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// asio's blocking reads do not give up on SO_RCVTIMEO (they wait for the
// socket again, without end); through this, each read waits `ms` at most.
struct BoundedReads {
  tcp::socket& socket;
  int ms;
  template <typename Buffers>
  std::size_t read_some(const Buffers& buffers, boost::system::error_code& ec) {
    pollfd ready{socket.native_handle(), POLLIN, 0};
    if (::poll(&ready, 1, ms) <= 0) {
      ec = asio::error::timed_out;
      return 0;
    }
    return socket.read_some(buffers, ec);
  }
  template <typename Buffers>
  std::size_t read_some(const Buffers& buffers) {
    boost::system::error_code ec;
    const std::size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }
};

inline tcp::socket Connect(asio::io_context& io, uint16_t port, int seconds = 10) {
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  SetTimeouts(socket, seconds);
  return socket;
}

inline std::string HostOf(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

// A request as the tests send it: to this server's Host, a POST's body JSON.
inline http::request<http::string_body> RequestOf(uint16_t port, http::verb method, const std::string& target,
                                                  const std::string& body,
                                                  const std::map<std::string, std::string>& headers) {
  http::request<http::string_body> req(method, target, 11);
  req.set(http::field::host, HostOf(port));
  for (const auto& [name, value] : headers) req.set(name, value);
  if (method == http::verb::post) {
    req.set(http::field::content_type, "application/json");
    req.body() = body;
    req.prepare_payload();
  }
  return req;
}

inline HttpReply ReplyOf(const http::response<http::string_body>& res) {
  HttpReply reply;
  reply.status = static_cast<int>(res.result_int());
  reply.body = res.body();
  for (const auto& field : res) reply.headers[std::string(field.name_string())] = std::string(field.value());
  return reply;
}

inline HttpReply Request(uint16_t port, http::verb method, const std::string& target, const std::string& body = "",
                         const std::map<std::string, std::string>& headers = {}, int seconds = 10) {
  asio::io_context io;
  tcp::socket socket = Connect(io, port, seconds);
  const http::request<http::string_body> req = RequestOf(port, method, target, body, headers);
  boost::system::error_code ec;
  http::write(socket, req, ec);
  HttpReply reply;
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(64u << 20);
  parser.skip(method == http::verb::head);  // an answer to HEAD has the headers of a body it does not send
  BoundedReads in{socket, seconds * 1000};
  http::read(in, buffer, parser, ec);
  if (ec) return reply;
  return ReplyOf(parser.get());
}

inline HttpReply Get(uint16_t port, const std::string& target, const std::map<std::string, std::string>& headers = {}) {
  return Request(port, http::verb::get, target, "", headers);
}
inline HttpReply Post(uint16_t port, const std::string& target, const std::string& body,
                      const std::map<std::string, std::string>& headers = {}) {
  return Request(port, http::verb::post, target, body, headers);
}

// Sends `bytes` as they are and returns all the server sends back until it
// closes the connection (closed) or `seconds` pass without a byte.
struct RawReply {
  std::string received;
  bool closed = false;
};
// With several `pieces`, each goes out a moment after the one before, so
// the server reads them apart.
inline RawReply RawExchange(uint16_t port, const std::vector<std::string>& pieces, int seconds = 10) {
  asio::io_context io;
  tcp::socket socket = Connect(io, port, seconds);
  boost::system::error_code ec;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    asio::write(socket, asio::buffer(pieces[i]), ec);
  }
  RawReply reply;
  BoundedReads in{socket, seconds * 1000};
  char chunk[4096];
  for (;;) {
    const std::size_t n = in.read_some(asio::buffer(chunk), ec);
    if (ec) break;
    reply.received.append(chunk, n);
  }
  reply.closed = ec == asio::error::eof || ec == asio::error::connection_reset;
  return reply;
}
inline RawReply RawExchange(uint16_t port, const std::string& bytes, int seconds = 10) {
  return RawExchange(port, std::vector<std::string>{bytes}, seconds);
}
inline std::string Raw(uint16_t port, const std::string& bytes) { return RawExchange(port, bytes).received; }

// A browser on the frame stream.
class StreamReader {
 public:
  explicit StreamReader(uint16_t port, const std::string& origin = "", const std::string& path = "/api/frames")
      : ws_(io_) {
    beast::get_lowest_layer(ws_) = Connect(io_, port);
    ws_.read_message_max(64u << 20);
    if (!origin.empty()) {
      ws_.set_option(beast::websocket::stream_base::decorator(
          [origin](beast::websocket::request_type& req) { req.set(http::field::origin, origin); }));
    }
    ws_.handshake(response_, HostOf(port), path, ec_);
  }

  bool open() const { return !ec_; }
  const beast::websocket::response_type& response() const { return response_; }

  struct Message {
    bool binary = false;
    std::string bytes;
  };
  // The next message; empty bytes when the stream ended.
  Message Next() {
    beast::flat_buffer buffer;
    boost::system::error_code ec;
    ws_.read(buffer, ec);
    Message m;
    if (ec) return m;
    m.binary = ws_.got_binary();
    m.bytes = beast::buffers_to_string(buffer.data());
    return m;
  }

 private:
  asio::io_context io_;
  beast::websocket::stream<tcp::socket> ws_;
  beast::websocket::response_type response_;
  boost::system::error_code ec_;
};

// A frame message taken apart.
struct StreamFrame {
  uint64_t number = 0;
  uint32_t timeMs = 0;
  uint32_t lights = 0;
  std::vector<uint8_t> rgb;
};

inline bool ParseFrame(const std::string& bytes, StreamFrame& frame) {
  if (bytes.size() < 16) return false;
  const auto le = [&](std::size_t at, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
  };
  frame.number = le(0, 8);
  frame.timeMs = static_cast<uint32_t>(le(8, 4));
  frame.lights = static_cast<uint32_t>(le(12, 4));
  frame.rgb.assign(bytes.begin() + 16, bytes.end());
  return frame.rgb.size() == 3u * frame.lights;
}

// Waits (bounded) until `ready` holds.
template <typename Ready>
bool Eventually(Ready ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace serve_test
