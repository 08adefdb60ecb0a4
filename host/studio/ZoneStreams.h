// Each zone's own frame stream, GET /api/zones/NAME/frames: the frames of
// the show's stream (/api/frames) cut to the zone's lights, so a page that
// shows one zone alone takes only that zone's bytes. A packet holds exactly
// the zone's part of the whole stream's packet of the same frame: the same
// frame number and time, the zone's light count, its lights' bytes (and,
// while a page asks for the view as sent, its lights as sent after them).
//
// Each stream has its own hub, a sibling of the server's (ClientHub.h), so
// the viewers of every stream share the server's places and its stall rule;
// a stream is made as its zone comes (Fit: at the start, and with the frame
// after a reload) and kept while the studio runs (a zone that goes with a
// reload and comes back has it again).
//
// Ownership: owns the hubs and the streams; must be destroyed after the
// server has stopped and before the server.
// Threads: Find [thread-safe]; Fit and Send [main-thread] (the frame
// loop's). One mutex guards the streams' list; only Fit changes it.
// Errors: none but std::bad_alloc.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/send/Output.h"
#include "host/serve/ClientHub.h"
#include "host/serve/FrameStream.h"
#include "host/show/Show.h"

namespace host::studio {

class ZoneStreams {
 public:
  // `url`: a zone's stream address, as the server names it (ws:// or wss://).
  using UrlOf = std::function<std::string(const std::string& zone)>;
  ZoneStreams(serve::ClientHub& server, unsigned fps, UrlOf url);

  // The hub of the zone's stream, or null when the zone has none (yet).
  serve::ClientHub* Find(const std::string& zone);
  // A stream for every zone of the show.
  void Fit(const show::Show& show);
  // `whole` holds every zone's lights in zone order, `copies` times over
  // (2: as rendered, then as sent).
  void Send(const show::Show& show, const send::OutputFrame& whole, std::size_t copies);

 private:
  struct Stream {
    std::unique_ptr<serve::ClientHub> hub;
    std::unique_ptr<serve::FrameStream> output;
  };

  serve::ClientHub& server_;
  const unsigned fps_;
  const UrlOf url_;
  std::mutex mutex_;  // guards the list's shape; the frame loop alone changes it
  std::map<std::string, Stream> streams_;
  std::vector<pixel> part_;  // [main-thread]
};

}  // namespace host::studio
