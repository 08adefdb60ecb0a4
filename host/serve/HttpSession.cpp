#include "host/serve/HttpSession.h"

#include <utility>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "host/serve/Assets.h"
#include "host/serve/RequestFraming.h"
#include "host/serve/ServerContext.h"
#include "host/serve/StreamClient.h"

namespace host::serve {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

constexpr std::string_view kJson = "application/json";
constexpr std::size_t kReadSize = 16 * 1024;
// How long a closed connection still takes in what its client sends.
constexpr std::chrono::seconds kLinger{1};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX decoded; false for a broken escape or a NUL.
bool PercentDecode(std::string_view in, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    if (i + 2 >= in.size()) return false;
    const int hi = HexDigit(in[i + 1]), lo = HexDigit(in[i + 2]);
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

// The methods a resource of the server's own takes; empty for none.
std::string AllowedMethods(const std::string& path) {
  if (path == "/api/preset") return "GET, HEAD, POST";
  if (path == "/api/settings" || path.rfind("/api/run/", 0) == 0) return "POST";
  if (path == "/api/frames" || path == "/api/layout" || path == "/api/mode" || FindAsset(path) != nullptr) {
    return "GET, HEAD";
  }
  return "";
}

}  // namespace

HttpSession::HttpSession(boost::asio::ip::tcp::socket socket, ServerContext& context)
    : stream_(std::move(socket), context.tls), context_(context) {
  boost::system::error_code ec;
  const auto peer = stream_.socket().remote_endpoint(ec);
  if (!ec) peer_ = peer.address();
  context_.connections.Admit(*this, peer_, Clock::now());
  // For ReadNow; asynchronous operations do not depend on it.
  stream_.socket().non_blocking(true, ec);
}

HttpSession::~HttpSession() { context_.connections.Leave(*this); }

void HttpSession::Start() {
  if (!stream_.tls()) return Read();
  // The handshake is the first thing a client owes: it has the head's time.
  stream_.tcp().expires_after(context_.limits.headDeadline);
  stream_.Handshake([self = shared_from_this()](const boost::system::error_code& ec) {
    if (ec) return self->Close();  // not TLS, not trusted, or out of time: nothing to answer
    self->Read();
  });
}

void HttpSession::Close() {
  closing_ = true;
  if (!handedOver_) stream_.close();
}

void HttpSession::Read() {
  if (closing_) return;
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(context_.limits.maxHeaderBytes));
  parser_->body_limit(context_.limits.maxBodyBytes);
  version_ = 11;
  head_ = false;
  reads_ = 0;
  scanned_ = 0;
  bodyBytes_ = 0;
  const Clock::time_point now = Clock::now();
  context_.connections.Waiting(*this, now);
  stream_.tcp().expires_at(now + context_.limits.headDeadline);
  Parse();
}

void HttpSession::CountRead() {
  if (++reads_ == 2) context_.connections.Slow(*this);  // may make room by closing this one
}

bool HttpSession::ReadNow() {
  // TLS takes records whole and may have to write while it reads: its
  // reads all wait asynchronously.
  if (stream_.tls()) return false;
  boost::system::error_code ec;
  const std::size_t n = stream_.socket().read_some(buffer_.prepare(kReadSize), ec);
  if (ec == boost::asio::error::would_block) return false;
  if (ec) {
    Close();
    return true;
  }
  buffer_.commit(n);
  CountRead();
  return true;
}

void HttpSession::ReadMore() {
  const ServerLimits& limits = context_.limits;
  if (parser_->is_header_done() && limits.minBodyRate > 0) {
    // The grace of a head's deadline, then a second for each minBodyRate
    // bytes that came.
    const auto earned = std::chrono::milliseconds(bodyBytes_ * 1000 / limits.minBodyRate);
    stream_.tcp().expires_at(bodyStart_ + limits.headDeadline + earned);
  }
  stream_.async_read_some(buffer_.prepare(kReadSize),
                          [self = shared_from_this()](const boost::system::error_code& ec, std::size_t n) {
                            if (ec) return self->Close();  // closed, reset or out of time: nothing to answer
                            self->buffer_.commit(n);
                            self->CountRead();
                            self->Parse();
                          });
}

void HttpSession::Parse() {
  while (!parser_->is_done()) {
    if (closing_) return;
    if (buffer_.size() == 0) {
      // Bytes already here are taken at once: a request that has arrived
      // whole is answered before later arrivals can make room by closing
      // its connection.
      if (!ReadNow()) return ReadMore();
      continue;
    }
    const ServerLimits& limits = context_.limits;
    const bool inHead = !parser_->is_header_done();
    if (inHead) {
      // The parser takes a head line by line as it comes; it gets this one
      // only once it is here whole, so that the framing is checked on the
      // head exactly as it came.
      const std::string_view bytes(static_cast<const char*>(buffer_.data().data()), buffer_.size());
      head_ = bytes.substr(0, 5) == "HEAD ";  // an answer to HEAD, a refusal too, has no body
      const std::size_t end = HeadEnd(bytes, scanned_);
      scanned_ = bytes.size();
      if (end == std::string_view::npos && bytes.size() <= limits.maxHeaderBytes) {
        if (!ReadNow()) return ReadMore();
        continue;
      }
      if (end == std::string_view::npos || end > limits.maxHeaderBytes) {
        return Refuse({431, "the headers are larger than " + std::to_string(limits.maxHeaderBytes) + " bytes"});
      }
      if (const std::optional<Refusal> refusal = CheckFraming(bytes.substr(0, end))) return Refuse(*refusal);
    }
    boost::system::error_code ec;
    const std::size_t used = parser_->put(buffer_.data(), ec);
    buffer_.consume(used);
    if (ec == http::error::need_more) {
      if (!ReadNow()) return ReadMore();
      continue;
    }
    if (ec == http::error::body_limit) {
      return Refuse({413, "the body is larger than " + std::to_string(limits.maxBodyBytes) + " bytes"});
    }
    if (ec == http::error::header_limit) {
      return Refuse({431, "the headers are larger than " + std::to_string(limits.maxHeaderBytes) + " bytes"});
    }
    if (ec) return Refuse({400, "the request is not valid HTTP/1.1 (" + ec.message() + ")"});
    if (!inHead) {
      bodyBytes_ += used;
    } else if (parser_->is_header_done()) {
      if (!CheckHead()) return;
      bodyStart_ = Clock::now();
    }
  }
  request_ = parser_->release();
  context_.connections.Whole(*this);
  Route(path_);
}

bool HttpSession::CheckHead() {
  const auto& head = parser_->get();
  version_ = head.version();
  // Which of two Hosts or two Origins a request meant cannot be known, and a
  // check of the first would let the second through: refuse both.
  if (head.count(http::field::host) > 1 || head.count(http::field::origin) > 1) {
    Refuse({403, "a request names one Host and at most one Origin"});
    return false;
  }
  std::string target(head.target());
  if (target.empty() || target.front() != '/') {
    // The absolute form names the server itself, in place of the Host.
    const std::optional<AbsoluteTarget> absolute = ParseAbsoluteTarget(target);
    if (!absolute) {
      Refuse({400, "the request target must be a path or an http:// URL"});
      return false;
    }
    if (!context_.guard.HostAllowed(absolute->authority)) {
      Refuse({400, "the request target names another server: \"" + absolute->authority + "\""});
      return false;
    }
    target = absolute->originForm;
  } else {
    const std::string host(head[http::field::host]);
    if (!context_.guard.HostAllowed(host)) {
      Refuse({403, "Host \"" + host + "\" is not this server"});
      return false;
    }
  }
  const bool changes = head.method() == http::verb::post || beast::websocket::is_upgrade(head);
  const std::string origin(head[http::field::origin]);
  if (changes && !context_.guard.OriginAllowed(origin)) {
    Refuse({403, "requests from the page at \"" + origin + "\" are refused"});
    return false;
  }
  if (context_.gate != nullptr) {
    boost::system::error_code ec;
    const auto peer = stream_.socket().remote_endpoint(ec);
    const GateAnswer pass =
        context_.gate->Check(head, ec ? "unknown" : peer.address().to_string(), AccessGate::Clock::now());
    if (!pass.allowed) {
      Reply(pass.status, pass.body, kJson, true, pass.headers);
      return false;
    }
  }
  if (!PercentDecode(std::string_view(target).substr(0, target.find('?')), path_)) {
    Refuse({400, "the request path is not valid"});
    return false;
  }
  return true;
}

void HttpSession::Refuse(const Refusal& refusal) { Reply(refusal.status, ErrorJson(refusal.error), kJson, true); }

void HttpSession::Route(const std::string& path) {
  const http::verb method = request_.method();
  const bool get = method == http::verb::get || method == http::verb::head, post = method == http::verb::post;
  const ModeApi& api = context_.api;
  ClientHub* hub = path == "/api/frames" ? &context_.hub
                  : context_.router != nullptr ? context_.router->StreamHub(path)
                                               : nullptr;
  if (hub != nullptr && get) return Stream(*hub);
  if (hub == nullptr && context_.router != nullptr && Routed(path)) return;
  if (path == "/api/layout" && get) return Reply(200, context_.layoutJson, kJson);
  if (path == "/api/mode" && get) return Defer([&api](ModeSession& s, uint64_t) { return api.Mode(s); });
  if (path == "/api/preset" && get) return Defer([&api](ModeSession& s, uint64_t) { return api.Preset(s); });
  if (path == "/api/preset" && post) {
    return Defer([&api, body = request_.body()](ModeSession& s, uint64_t next) { return api.ApplyPreset(s, body, next); });
  }
  if (path == "/api/settings" && post) {
    return Defer([&api, body = request_.body()](ModeSession& s, uint64_t next) { return api.Settings(s, body, next); });
  }
  const std::string run = "/api/run/";
  if (path.compare(0, run.size(), run) == 0 && post) {
    return Defer([&api, name = path.substr(run.size())](ModeSession& s, uint64_t next) { return api.Run(s, name, next); });
  }
  if (get) {
    if (const Asset* asset = FindAsset(path)) return Reply(200, std::string(asset->bytes), asset->contentType);
  }
  if (const std::string allow = hub != nullptr ? "GET, HEAD" : AllowedMethods(path); !allow.empty()) {
    const RoutedReply refused = MethodNotAllowed(allow);
    return Reply(refused.reply.status, refused.reply.body, kJson, false, refused.headers);
  }
  Reply(404, ErrorJson("not found: " + path), kJson);
}

void HttpSession::Stream(ClientHub& hub) {
  if (!beast::websocket::is_upgrade(request_)) return Reply(426, ErrorJson(path_ + " is a WebSocket"), kJson);
  ViewerPlaces::Place place;
  if (!context_.viewers.Take(peer_, place)) {
    return Reply(503, ErrorJson("too many viewers from one address on the frame stream (at most " +
                                std::to_string(context_.viewers.maxPerAddress()) + ")"),
                 kJson, true);
  }
  if (!hub.Reserve()) {
    return Reply(503, ErrorJson("too many clients on the frame stream (at most " +
                                std::to_string(context_.limits.maxClients) + ")"),
                 kJson, true);
  }
  closing_ = true;  // the connection is the stream's now
  handedOver_ = true;
  context_.connections.Leave(*this);
  boost::system::error_code ignored;
  stream_.socket().non_blocking(false, ignored);
  std::make_shared<StreamClient>(std::move(stream_), hub, context_.limits.viewerStall, std::move(place))
      ->Start(std::move(request_));
}

bool HttpSession::Routed(const std::string& path) {
  // Whoever drops the last copy of `respond`, the connection is let go on
  // its own thread.
  struct Held {
    std::shared_ptr<HttpSession> session;
    ~Held() {
      if (!session) return;
      auto executor = session->stream_.get_executor();
      boost::asio::post(executor, [session = std::move(session)] {});
    }
  };
  auto held = std::make_shared<Held>();
  held->session = shared_from_this();
  const bool taken = context_.router->Route(request_, path, [held](RoutedReply routed) {
    std::shared_ptr<HttpSession> self = std::move(held->session);
    if (!self) return;
    auto executor = self->stream_.get_executor();
    boost::asio::post(executor, [self = std::move(self), routed = std::move(routed)] {
      self->Reply(routed.reply.status, routed.reply.body, kJson, false, routed.headers);
    });
  });
  if (!taken) held->session.reset();  // still on its own thread: nothing to hand back
  return taken;
}

template <typename Answer>
void HttpSession::Defer(Answer answer) {
  auto self = shared_from_this();
  const bool queued = context_.tasks.Post([self, answer](ModeSession& session, uint64_t nextFrame) mutable {
    ApiReply reply = answer(session, nextFrame);
    // The session goes back to its own thread with the reply, so it is
    // never released on the frame loop's.
    auto executor = self->stream_.get_executor();
    boost::asio::post(executor, [self = std::move(self), reply = std::move(reply)] { self->Reply(reply); });
  });
  if (!queued) Reply(503, ErrorJson("the studio is busy or stopping"), kJson, true);
}

void HttpSession::Reply(unsigned status, std::string body, std::string_view contentType, bool close) {
  Reply(status, std::move(body), contentType, close, {});
}

void HttpSession::Reply(unsigned status, std::string body, std::string_view contentType, bool close,
                        const std::vector<std::pair<std::string, std::string>>& headers) {
  if (closing_ && !close) return;
  auto response = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(status), version_);
  response->set(http::field::server, "modehost");
  response->set(http::field::content_type, contentType);
  response->set(http::field::cache_control, "no-store");
  response->set("X-Content-Type-Options", "nosniff");
  response->set("Content-Security-Policy",
                "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'");
  for (const auto& [name, value] : headers) response->insert(name, value);
  response->body() = std::move(body);
  response->keep_alive(!close && request_.keep_alive());
  response->prepare_payload();
  if (head_) response->body().clear();  // the headers still say what GET sends
  const bool last = !response->keep_alive();
  context_.connections.Answering(*this, Clock::now());
  stream_.tcp().expires_after(context_.limits.timeout);
  http::async_write(stream_, *response,
                    [self = shared_from_this(), response, last](const boost::system::error_code& ec, std::size_t) {
                      if (ec) return self->Close();
                      if (last) return self->Linger();
                      self->Read();
                    });
}

// Closing a socket with bytes unread resets the connection, and a reset can
// destroy the answer before the client has read it.
void HttpSession::Linger() {
  stream_.tcp().expires_after(kLinger);
  if (!stream_.tls()) return Drain();
  // TLS's close notice goes first. Waiting for the peer's may end early
  // (its request's body still coming, or no notice at all): the rest is
  // drained below the TLS layer all the same.
  stream_.Shutdown([self = shared_from_this()](const boost::system::error_code&) { self->Drain(); });
}

void HttpSession::Drain() {
  boost::system::error_code ignored;
  stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
  DrainMore();
}

void HttpSession::DrainMore() {
  buffer_.clear();
  stream_.tcp().async_read_some(buffer_.prepare(kReadSize),
                          [self = shared_from_this()](const boost::system::error_code& ec, std::size_t) {
                            if (ec) return self->Close();
                            self->DrainMore();
                          });
}

}  // namespace host::serve
