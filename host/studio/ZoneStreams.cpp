/*
 * Cuts each frame of the whole show into one frame per zone and sends it on that zone's own
 * stream. Send calls Fit first, so its look-ups find a stream for each zone. The offsets follow
 * the order of show.zones(), which must be the order of the lights in the whole frame.
 */
#include "host/studio/ZoneStreams.h"

#include <utility>

namespace host::studio {

ZoneStreams::ZoneStreams(serve::ClientHub& server, unsigned fps, UrlOf url)
    : server_(server), fps_(fps), url_(std::move(url)) {}

serve::ClientHub* ZoneStreams::Find(const std::string& zone) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto it = streams_.find(zone);
  return it == streams_.end() ? nullptr : it->second.hub.get();
}

void ZoneStreams::Fit(const show::Show& show) {
  for (const auto& zone : show.zones()) {
    const std::string& name = zone->plan().name;
    if (streams_.count(name) != 0) continue;
    Stream stream;
    stream.hub = server_.Sibling();
    stream.output = std::make_unique<serve::FrameStream>(*stream.hub, fps_, url_(name));
    // Locked for the insertion alone: the reads on this thread need no lock, as no other thread
    // changes the map.
    const std::lock_guard<std::mutex> lock(mutex_);
    streams_.emplace(name, std::move(stream));
  }
}

void ZoneStreams::Send(const show::Show& show, const send::OutputFrame& whole, std::size_t copies) {
  Fit(show);
  std::size_t total = 0;
  for (const auto& zone : show.zones()) total += zone->LightCount();
  std::size_t offset = 0;
  for (const auto& zone : show.zones()) {
    const std::string& name = zone->plan().name;
    const auto it = streams_.find(name);
    const std::size_t lights = zone->LightCount();
    send::OutputFrame frame = whole;
    frame.took = zone->figures().lastRender;
    // Stays null, and the frame still goes out, when nobody watches or the pixel count does not
    // fit the zones.
    frame.pixels = nullptr;
    if (it->second.hub->clients() > 0 && whole.pixels != nullptr && whole.pixels->size() == copies * total) {
      part_.clear();
      for (std::size_t copy = 0; copy < copies; ++copy) {
        // With zones of 3 and 5 lights and two copies, the second zone takes pixels 3 to 7 and 11
        // to 15 of 16.
        const auto from = whole.pixels->begin() + static_cast<std::ptrdiff_t>(copy * total + offset);
        part_.insert(part_.end(), from, from + static_cast<std::ptrdiff_t>(lights));
      }
      frame.pixels = &part_;
    }
    it->second.output->Send(frame);
    offset += lights;
  }
}

}  // namespace host::studio
