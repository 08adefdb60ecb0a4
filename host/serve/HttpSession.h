// One HTTP connection to the studio: reads requests one at a time (keep-
// alive), checks them (RequestFraming, RequestGuard, the access token
// beyond loopback (AccessGate), the size limits) and answers them: assets
// and the layout at once, the show studio's requests through its router
// (Router.h), everything that needs the mode through a task for the frame
// loop (ModeTasks, ModeApi), and GET /api/frames (or a stream the router
// names: Router::StreamHub) by handing the connection to a StreamClient
// (503 past the hub's viewers or the address's share of them:
// ViewerPlaces.h). HEAD answers every GET resource with the headers alone;
// a method a resource does not take gets 405 with Allow.
//
// A request that cannot be parsed or is framed loosely gets 400 (501 for a
// transfer coding other than chunked), one too large 413 (body) or 431
// (headers), a refused Host or Origin 403; each of these closes the
// connection. Over TLS the handshake comes first, within the head's
// deadline; one that fails (a plain HTTP request, a client that does not
// trust the certificate) closes the connection without an answer. Reading
// keeps to the slow-client budget (ServerLimits.h): the head within its
// deadline, the body at its minimum rate, and the
// connection's place in the ConnectionBudget, which may close it to make
// room. Every write of an answer has a time limit too.
//
// Ownership: shared by its pending operations and posted replies;
// registered in the server's connection budget while it lives.
// Threads: [io-thread], except that the tasks it posts run on the frame
// loop's thread and only post their reply back.
// Errors: none thrown.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "host/serve/ConnectionBudget.h"
#include "host/serve/ModeApi.h"
#include "host/serve/RequestFraming.h"
#include "host/serve/ServerStream.h"

namespace host::serve {

struct ServerContext;
class ClientHub;

class HttpSession final : public std::enable_shared_from_this<HttpSession>, public ConnectionBudget::Member {
 public:
  HttpSession(boost::asio::ip::tcp::socket socket, ServerContext& context);
  ~HttpSession();

  void Start();
  void Close() override;

 private:
  using Request = boost::beast::http::request<boost::beast::http::string_body>;
  using Clock = std::chrono::steady_clock;

  // Waits for the next request (it may be in the buffer already).
  void Read();
  // Takes what has already arrived without waiting; false if nothing has
  // (true also when the connection turned out closed: closing_ says so).
  bool ReadNow();
  void ReadMore();
  void CountRead();
  void Parse();
  // The head's target, Host and Origin; false when refused (and answered).
  bool CheckHead();
  void Refuse(const Refusal& refusal);
  void Route(const std::string& path);
  // Upgrades the connection to a viewer of `hub`'s stream.
  void Stream(ClientHub& hub);
  // Hands the request to the context's router; false when it does not take it.
  bool Routed(const std::string& path);
  // Runs `answer` on the frame loop's thread and replies with its result.
  template <typename Answer>
  void Defer(Answer answer);
  void Reply(unsigned status, std::string body, std::string_view contentType, bool close = false);
  void Reply(const ApiReply& reply) { Reply(reply.status, reply.body, "application/json"); }
  void Reply(unsigned status, std::string body, std::string_view contentType, bool close,
             const std::vector<std::pair<std::string, std::string>>& headers);
  // After the last answer: stops sending and reads what still comes for a
  // moment before closing.
  void Linger();
  // Stops sending on the TCP connection and takes in what comes, unread,
  // until it ends or the linger is over.
  void Drain();
  void DrainMore();

  ServerStream stream_;
  ServerContext& context_;
  boost::asio::ip::address peer_;  // unspecified when the socket could not say
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  Request request_;
  std::string path_;        // the request's, decoded
  unsigned version_ = 11;   // the request's, once its head is read
  bool head_ = false;       // a HEAD request: headers without the body
  int reads_ = 0;           // that the request has taken so far
  std::size_t scanned_ = 0;  // of the buffer, for the end of the head
  Clock::time_point bodyStart_;
  std::size_t bodyBytes_ = 0;
  bool closing_ = false;
  bool handedOver_ = false;  // stream_ is a frame stream client's now
};

}  // namespace host::serve
