/*
 * Starts the server on construction, then wraps a live run so that it also feeds the browsers. Run
 * works on a copy of the caller's run, chaining its own frame-time and between-frames hooks around
 * the caller's before handing it to RunSend. Shutdown follows both Run and destruction.
 */
#include "host/serve/Studio.h"

#include <utility>

#include "host/serve/FrameStream.h"

namespace host::serve {

Studio::Studio(const StudioOptions& options, const Layout& layout) : api_(options.pluginPath, layout.source) {
  // Made before the server, which gets only a raw pointer to it.
  if (!options.token.empty()) gate_ = std::make_unique<AccessGate>(options.token, options.tls != nullptr);
  server_ = std::make_unique<Server>(options.listen, options.limits, tasks_, api_, LayoutJson(layout), options.report,
                                     nullptr, gate_.get(), options.tls);
  server_->Start();
}

Studio::~Studio() { Shutdown(); }

void Studio::Shutdown() {
  server_->Stop();
  // After the server's thread, so the requests still waiting are released
  // on this one.
  tasks_.Close();
}

LiveReport Studio::Run(ModeSession& session, send::Outputs& outputs, const send::SendRun& run,
                       const std::atomic<bool>& stop) {
  auto owned = std::make_unique<FrameStream>(server_->hub(), run.live.fps, server_->StreamUrl());
  FrameStream& stream = *owned;
  // The hooks below hold the stream by reference, so it must stay in `outputs` throughout the run.
  outputs.insert(outputs.begin(), std::move(owned));

  send::SendRun studioRun = run;
  const auto frameTime = run.live.frameTime;
  studioRun.live.frameTime = [&stream, frameTime](SteadyClock::time_point now, SteadyClock::time_point origin) {
    stream.timing().SetOrigin(origin);
    return frameTime ? frameTime(now, origin) : FrameTimeMs(now);
  };
  const BetweenFrames between = run.between;
  studioRun.between = [this, &stream, &session, between] {
    if (between) between();
    tasks_.RunPending(session, stream.frames());
  };
  // A destructor, so the server stops and waiting requests are released even when RunSend throws.
  struct StopAfter {
    Studio& studio;
    ~StopAfter() { studio.Shutdown(); }
  } stopAfter{*this};
  return send::RunSend(session, outputs, studioRun, stop);
}

}  // namespace host::serve
