#include "host/serve/HttpSession.h"

#include <utility>

#include <boost/asio/post.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "host/serve/Assets.h"
#include "host/serve/ServerContext.h"
#include "host/serve/StreamClient.h"

namespace host::serve {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

constexpr std::string_view kJson = "application/json";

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

}  // namespace

HttpSession::HttpSession(boost::asio::ip::tcp::socket socket, ServerContext& context)
    : stream_(std::move(socket)), context_(context) {
  context_.sessions.insert(this);
}

HttpSession::~HttpSession() { context_.sessions.erase(this); }

void HttpSession::Start() { Read(); }

void HttpSession::Close() {
  closing_ = true;
  stream_.close();
}

void HttpSession::Read() {
  if (closing_) return;
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(context_.limits.maxHeaderBytes));
  parser_->body_limit(context_.limits.maxBodyBytes);
  stream_.expires_after(context_.limits.timeout);
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](const boost::system::error_code& ec, std::size_t) { self->OnRead(ec); });
}

void HttpSession::OnRead(const boost::system::error_code& ec) {
  if (ec == http::error::body_limit) {
    return Reply(413, ErrorJson("the body is larger than " + std::to_string(context_.limits.maxBodyBytes) + " bytes"),
                 kJson, true);
  }
  if (ec == http::error::header_limit) {
    return Reply(431, ErrorJson("the headers are larger than " + std::to_string(context_.limits.maxHeaderBytes) +
                                " bytes"),
                 kJson, true);
  }
  if (ec) return Close();  // closed, timed out or malformed: nothing to answer
  request_ = parser_->release();
  Handle();
}

void HttpSession::Handle() {
  // Which of two Hosts or two Origins a request meant cannot be known, and a
  // check of the first would let the second through: refuse both.
  if (request_.count(http::field::host) > 1 || request_.count(http::field::origin) > 1) {
    return Reply(403, ErrorJson("a request names one Host and at most one Origin"), kJson, true);
  }
  const std::string host(request_[http::field::host]);
  if (!context_.guard.HostAllowed(host)) {
    return Reply(403, ErrorJson("Host \"" + host + "\" is not this server"), kJson, true);
  }
  const bool changes = request_.method() == http::verb::post || beast::websocket::is_upgrade(request_);
  const std::string origin(request_[http::field::origin]);
  if (changes && !context_.guard.OriginAllowed(origin)) {
    return Reply(403, ErrorJson("requests from the page at \"" + origin + "\" are refused"), kJson, true);
  }
  if (context_.gate != nullptr) {
    boost::system::error_code ec;
    const auto peer = stream_.socket().remote_endpoint(ec);
    const GateAnswer pass =
        context_.gate->Check(request_, ec ? "unknown" : peer.address().to_string(), AccessGate::Clock::now());
    if (!pass.allowed) return Reply(pass.status, pass.body, kJson, false, pass.headers);
  }
  std::string_view target = request_.target();
  target = target.substr(0, target.find('?'));
  std::string path;
  if (!PercentDecode(target, path)) return Reply(400, ErrorJson("the request path is not valid"), kJson, true);
  Route(path);
}

void HttpSession::Route(const std::string& path) {
  const http::verb method = request_.method();
  const bool get = method == http::verb::get, post = method == http::verb::post;
  const ModeApi& api = context_.api;
  if (context_.router != nullptr && Routed(path)) return;
  if (path == "/api/frames" && get) {
    if (!beast::websocket::is_upgrade(request_)) {
      return Reply(426, ErrorJson("/api/frames is a WebSocket"), kJson);
    }
    if (!context_.hub.Reserve()) {
      return Reply(503, ErrorJson("too many clients on the frame stream (at most " +
                                  std::to_string(context_.limits.maxClients) + ")"),
                   kJson, true);
    }
    closing_ = true;  // the connection is the stream's now
    std::make_shared<StreamClient>(stream_.release_socket(), context_.hub)->Start(std::move(request_));
    return;
  }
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
  const bool known = path == "/api/frames" || path == "/api/layout" || path == "/api/mode" || path == "/api/preset" ||
                     path == "/api/settings" || path.compare(0, run.size(), run) == 0 || FindAsset(path) != nullptr;
  if (known) return Reply(405, ErrorJson("method not allowed"), kJson);
  Reply(404, ErrorJson("not found: " + path), kJson);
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
  auto response = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(status),
                                                                       request_.version() ? request_.version() : 11);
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
  const bool last = !response->keep_alive();
  stream_.expires_after(context_.limits.timeout);
  http::async_write(stream_, *response,
                    [self = shared_from_this(), response, last](const boost::system::error_code& ec, std::size_t) {
                      if (ec || last) return self->Close();
                      self->Read();
                    });
}

}  // namespace host::serve
