// What every connection of the studio's server shares: the request checks
// and limits, the TLS context, the stream's hub and its places per client
// address, the way to the mode, the layout document, and the open HTTP
// connections (their budget; closed together when the server stops).
//
// Ownership: the Server owns it; connections borrow it.
// Threads: [io-thread] `connections` and `viewers`; the rest is constant or thread-safe on
// its own (ModeTasks, ClientHub's publishing side).
// Errors: none.
#pragma once

#include <string>
#include <utility>

namespace boost::asio::ssl {
class context;
}

#include "host/serve/AccessGate.h"
#include "host/serve/ClientHub.h"
#include "host/serve/ConnectionBudget.h"
#include "host/serve/ModeApi.h"
#include "host/serve/ModeTasks.h"
#include "host/serve/RequestGuard.h"
#include "host/serve/Router.h"
#include "host/serve/ServerLimits.h"
#include "host/serve/ViewerPlaces.h"

namespace host::serve {

struct ServerContext {
  // `perAddress`: the server listens beyond loopback (ConnectionBudget.h).
  ServerContext(RequestGuard g, ServerLimits l, bool perAddress, ClientHub& h, ModeTasks& t, const ModeApi& a,
                std::string layout)
      : guard(std::move(g)), limits(l), hub(h), tasks(t), api(a), layoutJson(std::move(layout)),
        connections(limits, perAddress), viewers(limits.maxViewersPerAddress, perAddress) {}

  const RequestGuard guard;
  const ServerLimits limits;
  ClientHub& hub;
  ModeTasks& tasks;
  const ModeApi& api;
  const std::string layoutJson;
  Router* router = nullptr;  // asked first, when there is one
  AccessGate* gate = nullptr;  // beyond loopback: the token; [io-thread]
  boost::asio::ssl::context* tls = nullptr;  // every connection is TLS with it; null: plain HTTP
  ConnectionBudget connections;
  ViewerPlaces viewers;
};

}  // namespace host::serve
