// The studio of a running show (`modehost show SHOW.json --studio`): the
// page, the zone endpoints (ZoneRouter.h), one frame stream of every
// zone's lights, in zone order, at each zone's level (and, while a page
// asks, as sent: SentPreview.h), and each zone's own stream of its part
// (ZoneStreams.h); and the live state kept in a state file, restored
// before the first frame. Every file it keeps is written by one
// FileWriter, off the frame loop; the temporaries a killed write left of
// them are taken away when it starts.
//
// It is the show's companion (ShowCompanion.h): Configure hooks it into
// the frame loop, Attach starts answering (and posts the restored state),
// Detach stops the server before the show goes.
//
// Ownership: owns the server, the router, the streams and the writer.
// Threads: [main-thread] construction and the companion calls; the between
// hook runs on the frame loop; the server has its own thread.
// Errors: the constructor throws ServeError when it cannot listen.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/serve/FrameStream.h"
#include "host/serve/ListenAddress.h"
#include "host/serve/ModeApi.h"
#include "host/serve/ModeTasks.h"
#include "host/serve/Server.h"
#include "host/serve/TlsFiles.h"
#include "host/show/Show.h"
#include "host/show/ShowCompanion.h"
#include "host/studio/FileWriter.h"
#include "host/studio/SentPreview.h"
#include "host/studio/StudioState.h"
#include "host/studio/ZoneRouter.h"
#include "host/studio/ZoneStreams.h"

namespace host::studio {

struct ShowStudioOptions {
  serve::ListenAddress listen;
  serve::ServerLimits limits;
  std::string statePath;  // empty: the live state is not kept
  std::string presets;    // the named presets' folder; empty: none
  std::string token;      // every request must bring it; empty: none (loopback)
  std::shared_ptr<boost::asio::ssl::context> tls;  // serve::LoadTlsContext's; null: plain HTTP
  std::function<void(const std::string&)> log;
};

class ShowStudio final : public show::ShowCompanion {
 public:
  explicit ShowStudio(const ShowStudioOptions& options);
  ~ShowStudio() override;

  std::string url() const { return server_->url(); }
  uint16_t port() const { return server_->port(); }
  // Waits until the live state is on disk (tests).
  void DrainState() { writer_.Drain(); }

  void Configure(show::ShowOptions& options) override;
  void Attach(show::Show& show) override;
  void Detach() override;

 private:
  void Between(show::Show& show, const show::ZoneTick& tick);
  void Stream(show::Show& show, const show::ZoneTick& tick);
  void KeepState(show::Show& show);
  void RemoveStaleTemporaries(const std::vector<std::string>& files) const;

  ShowStudioOptions options_;
  serve::ModeTasks noTasks_;  // the server's single-mode routes: never used here
  serve::ModeApi noApi_{"", ""};
  FileWriter writer_;
  SentPreview sent_;  // [main-thread] (the frame loop's)
  ZoneRouter router_;
  std::unique_ptr<serve::AccessGate> gate_;
  std::unique_ptr<serve::Server> server_;
  std::unique_ptr<serve::FrameStream> stream_;
  std::unique_ptr<ZoneStreams> zoneStreams_;
  show::StatusBoard* board_ = nullptr;
  // [main-thread] (the frame loop's)
  std::vector<pixel> frame_;
  uint64_t frames_ = 0;
  std::string lastState_;
  std::vector<std::pair<std::string, int64_t>> stamps_;  // each zone's last change, when lastState_ was made
  bool detached_ = false;
};

}  // namespace host::studio
