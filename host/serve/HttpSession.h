// One HTTP connection to the studio: reads requests one at a time (keep-
// alive), checks them (RequestGuard, the access token
// beyond loopback (AccessGate), the size limits) and answers them:
// assets and the layout at once, everything that needs the mode through a
// task for the frame loop (ModeTasks, ModeApi), and GET /api/frames by
// handing the connection to a StreamClient.
//
// A request that cannot be parsed closes the connection without a reply;
// one that is too large gets 413 (body) or 431 (headers) and the
// connection closes; a refused Host or Origin gets 403. Every read and
// write has a time limit, so a stalled peer cannot hold a connection open.
//
// Ownership: shared by its pending operations and posted replies;
// registered in the server's context while it lives.
// Threads: [io-thread], except that the tasks it posts run on the frame
// loop's thread and only post their reply back.
// Errors: none thrown.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "host/serve/ModeApi.h"

namespace host::serve {

struct ServerContext;

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(boost::asio::ip::tcp::socket socket, ServerContext& context);
  ~HttpSession();

  void Start();
  void Close();

 private:
  using Request = boost::beast::http::request<boost::beast::http::string_body>;

  void Read();
  void OnRead(const boost::system::error_code& ec);
  void Handle();
  void Route(const std::string& path);
  // Hands the request to the context's router; false when it does not take it.
  bool Routed(const std::string& path);
  // Runs `answer` on the frame loop's thread and replies with its result.
  template <typename Answer>
  void Defer(Answer answer);
  void Reply(unsigned status, std::string body, std::string_view contentType, bool close = false);
  void Reply(const ApiReply& reply) { Reply(reply.status, reply.body, "application/json"); }
  void Reply(unsigned status, std::string body, std::string_view contentType, bool close,
             const std::vector<std::pair<std::string, std::string>>& headers);

  boost::beast::tcp_stream stream_;
  ServerContext& context_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  Request request_;
  bool closing_ = false;
};

}  // namespace host::serve
