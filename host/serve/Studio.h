// The live studio of `modehost serve`: the server (pages, API, frame stream)
// beside a live run of the mode. The run is RunSend's, with the frame stream
// as the first of its outputs and, between frames, the work the browsers
// asked for (ModeTasks): the frame loop stays the only thread that calls the
// mode.
//
// The server listens and answers from construction on (requests that need
// the mode wait for Run); it stops when Run returns, or when the Studio is
// destroyed.
//
// Ownership: owns the server, the tasks and the API; the session and the
// other outputs are the caller's.
// Threads: [main-thread]; Run is the frame loop. The server has its own
// thread (Server.h).
// Errors: the constructor throws ServeError when it cannot listen; Run
// throws what RunSend throws (FrameError).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "host/layout/LayoutTypes.h"
#include "host/send/SendLoop.h"
#include "host/serve/AccessGate.h"
#include "host/serve/ListenAddress.h"
#include "host/serve/ModeApi.h"
#include "host/serve/ModeTasks.h"
#include "host/serve/Server.h"
#include "host/serve/TlsFiles.h"

namespace host::serve {

struct StudioOptions {
  ListenAddress listen;
  ServerLimits limits;
  std::string pluginPath;  // for /api/mode
  std::string token;       // every request must bring it; empty: none (loopback)
  std::shared_ptr<boost::asio::ssl::context> tls;  // LoadTlsContext's; null: plain HTTP
  std::function<void(const std::string&)> report;
};

class Studio {
 public:
  Studio(const StudioOptions& options, const Layout& layout);
  ~Studio();

  std::string url() const { return server_->url(); }
  uint16_t port() const { return server_->port(); }

  // Runs the mode live until `stop` (or the end of `run`), streaming to the
  // browsers and to `outputs`, into which the frame stream is put first.
  LiveReport Run(ModeSession& session, send::Outputs& outputs, const send::SendRun& run,
                 const std::atomic<bool>& stop);

 private:
  void Shutdown();

  ModeTasks tasks_;
  ModeApi api_;
  std::unique_ptr<AccessGate> gate_;
  std::unique_ptr<Server> server_;
};

}  // namespace host::serve
