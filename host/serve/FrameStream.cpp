/*
 * Turns each frame into one packet for the hub while it has clients, and passes on the stats text
 * whenever StreamStats yields one.
 */
#include "host/serve/FrameStream.h"

#include <utility>

namespace host::serve {

FrameStream::FrameStream(ClientHub& hub, unsigned fps, std::string url)
    : hub_(hub), stats_(fps), url_(std::move(url)) {}

void FrameStream::Send(const send::OutputFrame& frame) {
  // Advances without clients too: after frame 41 it is 42, whether or not a packet went out.
  frames_ = frame.number + 1;
  if (hub_.clients() > 0 && frame.pixels != nullptr) {
    hub_.PublishFrame(pool_->Make(frame.number, frame.timeMs, *frame.pixels));
    ++published_;
  }
  if (std::optional<std::string> text = stats_.Add(frame.number, frame.at, frame.took, hub_.clients())) {
    hub_.PublishStats(std::move(*text));
  }
}

send::OutputStats FrameStream::stats() const {
  send::OutputStats s;
  s.sent = published_;
  s.skipped = hub_.skipped();
  s.connections = hub_.joined();
  return s;
}

}  // namespace host::serve
