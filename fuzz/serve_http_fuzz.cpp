// The studio's HTTP connection fed arbitrary client bytes: request lines,
// headers (Host, Origin, Upgrade, lengths, chunking), bodies for the mode's
// API and, after an upgrade, WebSocket frames. The real HttpSession runs on
// one end of a local socket pair, its requests for the mode answered between
// "frames" on this thread, as the frame loop would.
//
// The input is sent in pieces split at kPause; each piece goes out once the
// server has nothing left to do with the previous one, so the fuzzer can
// reach a second request on a kept-alive connection, or messages after an
// upgrade, as well as one packet holding everything.
//
// Invariants: the connection ends, in bounded time, after the client stops
// sending; every answer is well-formed HTTP with an expected status (an
// answer to HEAD without a body); an answer that closes (Connection: close)
// is the last one, and every refusal of the request's framing, size, Host
// or Origin (403, 413, 431, 501) closes; a request refused for its Host or
// Origin (403) changes nothing in the mode.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/parser.hpp>

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTestMode.h"
#include "host/serve/HttpSession.h"
#include "host/serve/ServerContext.h"
#include "host/session/Preset.h"

namespace {

namespace http = boost::beast::http;
using host::serve::ServerContext;

constexpr std::string_view kPause = "\xff\xfe";
constexpr uint16_t kPort = 8080;
// Wall-clock bound for one input; a connection still open then is a hang.
constexpr std::chrono::seconds kBound{5};

struct Pieces {
  explicit Pieces(std::string_view all) : rest(all) {}
  bool empty() const { return done; }
  std::string_view Next() {
    const std::size_t at = rest.find(kPause);
    std::string_view piece = rest.substr(0, at);
    if (at == std::string_view::npos) {
      done = true;
    } else {
      rest.remove_prefix(at + kPause.size());
    }
    return piece;
  }
  std::string_view rest;
  bool done = false;
};

// Where the requests the client has sent begin, as a parser frames them:
// the server answers them in that order, and its answer to one that begins
// "HEAD " (the method, whether or not the rest parses) has no body. Ends at
// the first request it cannot read (the server closes there at the latest;
// after an upgrade the answers end anyway).
class Requests {
 public:
  void Sent(std::string_view bytes) {
    sent_.append(bytes);
    while (!ended_ && parsed_ < sent_.size()) {
      if (!parser_) {
        parser_.emplace();
        parser_->eager(true);
        parser_->header_limit(std::numeric_limits<std::uint32_t>::max());
        parser_->body_limit(std::uint64_t{64} << 20);
        starts_.push_back(parsed_);
      }
      boost::system::error_code ec;
      parsed_ += parser_->put(boost::asio::buffer(sent_.data() + parsed_, sent_.size() - parsed_), ec);
      if (ec == http::error::need_more) return;
      if (ec) {
        ended_ = true;
        return;
      }
      if (parser_->is_done()) parser_.reset();
    }
  }
  // Whether the request of the next answer was HEAD.
  bool NextIsHead() {
    if (next_ >= starts_.size()) return false;
    return sent_.compare(starts_[next_++], 5, "HEAD ") == 0;
  }

 private:
  std::string sent_;
  std::size_t parsed_ = 0;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::vector<std::size_t> starts_;
  std::size_t next_ = 0;
  bool ended_ = false;
};

// What the client end has received: the answers, checked one by one as
// they complete.
class Answers {
 public:
  Answers(host::ModeSession& session, Requests& requests) : session_(session), requests_(requests) {}

  void Take(const char* bytes, std::size_t n) {
    FUZZ_CHECK(!ended_, "bytes after an answer that closes the connection");
    if (upgraded_) return;  // WebSocket frames from here on
    pending_.append(bytes, n);
    Parse();
  }
  void CheckNothingChanged() const {
    if (!refusedState_.empty()) FUZZ_CHECK(host::SavePreset(session_) == refusedState_, "a refused request changed the mode");
  }
  void CheckComplete() const { FUZZ_CHECK(pending_.empty() || upgraded_, "a cut-off answer: " + pending_); }

 private:
  void Parse() {
    while (!pending_.empty() && !upgraded_) {
      if (!toHead_) toHead_ = requests_.NextIsHead();
      http::response_parser<http::string_body> parser;
      parser.skip(*toHead_);
      parser.eager(true);
      parser.body_limit(std::uint64_t{64} << 20);
      boost::system::error_code ec;
      std::size_t used = 0;
      while (!ec && !parser.is_done() && used < pending_.size()) {
        used += parser.put(boost::asio::buffer(pending_.data() + used, pending_.size() - used), ec);
      }
      if (ec == http::error::need_more || (!ec && !parser.is_done())) return;
      FUZZ_CHECK(!ec, "an answer that is not HTTP: " + ec.message() + ": " + pending_);
      Check(parser.get());
      pending_.erase(0, used);
      toHead_.reset();
    }
  }
  void Check(const http::response<http::string_body>& answer) {
    const unsigned status = answer.result_int();
    static const unsigned kExpected[] = {101, 200, 400, 403, 404, 405, 413, 426, 431, 500, 501, 503};
    bool expected = false;
    for (unsigned s : kExpected) expected = expected || s == status;
    FUZZ_CHECK(expected, "status " + std::to_string(status));
    static const unsigned kClosing[] = {403, 413, 431, 501};
    for (unsigned s : kClosing) FUZZ_CHECK(s != status || !answer.keep_alive(), "a refusal that keeps the connection");
    if (status == 101) {
      upgraded_ = true;
      return;
    }
    if (status == 403) refusedState_ = host::SavePreset(session_);
    if (!answer.keep_alive()) ended_ = true;
  }

  host::ModeSession& session_;
  Requests& requests_;
  std::optional<bool> toHead_;  // for the answer being read
  std::string pending_;
  std::string refusedState_;
  bool upgraded_ = false;
  bool ended_ = false;
};

void NonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const host::serve::ModeApi api("test_mode.so", "grid:4x2@10");
  static const std::string layoutJson = host::serve::LayoutJson(fuzz::TestLayout());
  host::ModeSession session(fuzz::kTestMode, fuzz::TestLayout());

  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) fuzz::Fail("socketpair");
  const int client = fds[1];
  NonBlocking(client);

  boost::asio::io_context io;
  // A request waiting for the mode leaves the server nothing to wait for;
  // the context must still run the reply the task posts.
  auto keepRunning = boost::asio::make_work_guard(io);
  host::serve::ClientHub hub(io, 2);
  host::serve::ModeTasks tasks;
  host::serve::ServerLimits limits;
  // Small limits, so that short inputs reach them.
  limits.maxBodyBytes = 512;
  limits.maxHeaderBytes = 512;
  limits.maxClients = 2;
  ServerContext context(host::serve::RequestGuard("127.0.0.1", kPort), limits, false, hub, tasks, api, layoutJson);
  {
    boost::asio::ip::tcp::socket socket(io);
    socket.assign(boost::asio::ip::tcp::v4(), fds[0]);
    std::make_shared<host::serve::HttpSession>(std::move(socket), context)->Start();
  }

  Requests requests;
  Answers answers(session, requests);
  Pieces pieces(std::string_view(reinterpret_cast<const char*>(data), size));
  std::string_view sending;
  bool shutDown = false, serverClosed = false;
  uint64_t frame = 0;
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (!serverClosed) {
    FUZZ_CHECK(std::chrono::steady_clock::now() < deadline, "the connection is still open after the client stopped");
    bool busy = io.poll() > 0;
    if (!sending.empty()) {
      const ssize_t n = ::send(client, sending.data(), sending.size(), MSG_NOSIGNAL);
      if (n > 0) {
        sending.remove_prefix(static_cast<std::size_t>(n));
        busy = true;
      } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        sending = {};  // the server has closed its end
      }
    }
    char buffer[16384];
    const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
    if (got > 0) {
      answers.Take(buffer, static_cast<std::size_t>(got));
      busy = true;
    } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      serverClosed = true;
    }
    tasks.RunPending(session, frame++);
    // The server's answers to the tasks come back as handlers, so a quiet
    // poll after the tasks means nothing is left to do with this piece.
    if (busy || io.poll() > 0) continue;
    if (!sending.empty()) continue;
    if (!pieces.empty()) {
      sending = pieces.Next();
      requests.Sent(sending);
    } else if (!shutDown) {
      ::shutdown(client, SHUT_WR);
      shutDown = true;
    }
  }
  answers.CheckComplete();
  answers.CheckNothingChanged();
  // The session and any stream client end with their connection; a
  // WebSocket that has sent its close waits for the client's end of the
  // connection, so hand it over.
  if (!shutDown) ::shutdown(client, SHUT_WR);
  while ((!context.connections.empty() || hub.clients() > 0) && std::chrono::steady_clock::now() < deadline) io.poll();
  FUZZ_CHECK(context.connections.empty() && hub.clients() == 0, "a connection outlived its socket");
  tasks.Close();
  keepRunning.reset();
  io.poll();
  ::close(client);
  return 0;
}
