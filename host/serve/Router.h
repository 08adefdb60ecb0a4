// Requests the server hands to another part before its own routes: the
// show studio's endpoints (/api/zones/..., /api/status, /api/control). The
// server has checked Host and Origin and decoded the path already; the
// router answers through `respond`, from any thread, once. A respond that
// is dropped unanswered (the show stopped) releases the connection on the
// server's thread all the same.
//
// A router may also serve frame streams of its own (a show's zone has one
// at /api/zones/NAME/frames): StreamHub names the hub of the stream at a
// path, and the server upgrades the connection to it as it does for
// /api/frames. Route is not asked about such a path.
//
// Ownership: the server borrows the router, which must outlive it.
// Threads: Route on the [io-thread]; respond [thread-safe].
// Errors: Route throws nothing (a fault becomes a reply).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "host/serve/ModeApi.h"

namespace host::serve {
class ClientHub;
}

namespace host::serve {

struct RoutedReply {
  ApiReply reply;
  // Extra response headers (a cookie).
  std::vector<std::pair<std::string, std::string>> headers;
};

// 405, with the methods the resource takes (RFC 9110: a 405 carries Allow),
// e.g. "GET, HEAD".
inline RoutedReply MethodNotAllowed(const std::string& allow) {
  return {{405, ErrorJson("method not allowed")}, {{"Allow", allow}}};
}

class Router {
 public:
  using Request = boost::beast::http::request<boost::beast::http::string_body>;
  using Respond = std::function<void(RoutedReply reply)>;

  virtual ~Router() = default;
  // Whether the router answers this request; if it does, it calls
  // `respond` once.
  virtual bool Route(const Request& request, const std::string& path, const Respond& respond) = 0;
  // The hub of the router's stream at `path` (a sibling of the server's:
  // ClientHub.h), or null when no stream is there. [io-thread]
  virtual ClientHub* StreamHub(const std::string& path) {
    (void)path;
    return nullptr;
  }
};

}  // namespace host::serve
