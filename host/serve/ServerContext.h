// What every connection of the studio's server shares: the request checks
// and limits, the stream's hub, the way to the mode, the layout document,
// and the open HTTP connections (closed together when the server stops).
//
// Ownership: the Server owns it; connections borrow it.
// Threads: [io-thread] `sessions`; the rest is constant or thread-safe on
// its own (ModeTasks, ClientHub's publishing side).
// Errors: none.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_set>

#include "host/serve/AccessGate.h"
#include "host/serve/ClientHub.h"
#include "host/serve/ModeApi.h"
#include "host/serve/ModeTasks.h"
#include "host/serve/RequestGuard.h"
#include "host/serve/Router.h"

namespace host::serve {

class HttpSession;

struct ServerLimits {
  std::size_t maxBodyBytes = std::size_t{1} << 20;
  std::size_t maxHeaderBytes = 8 * 1024;
  std::size_t maxClients = 16;       // on the frame stream
  std::size_t maxConnections = 64;   // HTTP connections besides them
  std::chrono::seconds timeout{30};  // for each read and write
};

struct ServerContext {
  ServerContext(RequestGuard g, ServerLimits l, ClientHub& h, ModeTasks& t, const ModeApi& a, std::string layout)
      : guard(std::move(g)), limits(l), hub(h), tasks(t), api(a), layoutJson(std::move(layout)) {}

  const RequestGuard guard;
  const ServerLimits limits;
  ClientHub& hub;
  ModeTasks& tasks;
  const ModeApi& api;
  const std::string layoutJson;
  Router* router = nullptr;  // asked first, when there is one
  AccessGate* gate = nullptr;  // beyond loopback: the token; [io-thread]
  std::unordered_set<HttpSession*> sessions;
};

}  // namespace host::serve
