/*
 * Ties the web server, the zone router, the frame streams and the state file to a running show.
 * Configure installs the hook, Attach builds the streams and posts the restored state, and from
 * then on Between runs for each tick: it streams the frame, lets the router do its work, then
 * looks for state worth keeping. Detach ends this in the reverse direction, from the server down
 * to the last file write. Configure has to come before Attach, which passes on the board_ it
 * stored.
 */
#include "host/studio/ShowStudio.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "host/show/ShowClock.h"

namespace host::studio {

// The server is given plain pointers to router_ and gate_. Both are declared before server_, so
// they are destroyed after it; writer_ and sent_ outlive router_ for the same reason.
ShowStudio::ShowStudio(const ShowStudioOptions& options)
    : options_(options), router_(PresetFolder(options.presets), writer_, sent_) {
  noTasks_.Close();
  if (!options_.token.empty()) gate_ = std::make_unique<serve::AccessGate>(options_.token, options_.tls != nullptr);
  server_ = std::make_unique<serve::Server>(options_.listen, options_.limits, noTasks_, noApi_, "{}", options_.log,
                                            &router_, gate_.get(), options_.tls);
  server_->Start();
}

ShowStudio::~ShowStudio() { Detach(); }

void ShowStudio::Configure(show::ShowOptions& options) {
  board_ = options.board;
  // A hook that is already there is kept and runs first. The new one captures this, so the studio
  // must live as long as the show may call it.
  const auto before = options.between;
  options.between = [this, before](show::Show& show, const show::ZoneTick& tick) {
    if (before) before(show, tick);
    Between(show, tick);
  };
}

void ShowStudio::Attach(show::Show& show) {
  stream_ = std::make_unique<serve::FrameStream>(server_->hub(), show.grid().fps(), server_->StreamUrl());
  zoneStreams_ = std::make_unique<ZoneStreams>(server_->hub(), show.grid().fps(), [this](const std::string& zone) {
    return server_->StreamUrl("api/zones/" + zone + "/frames");
  });
  zoneStreams_->Fit(show);
  // Before the first write: a temporary of now is the writer's own.
  std::vector<std::string> files;
  if (!options_.statePath.empty()) files.push_back(options_.statePath);
  for (const auto& zone : show.zones()) {
    if (!zone->plan().look.preset.empty()) files.push_back(zone->plan().look.preset);
  }
  RemoveStaleTemporaries(files);
  if (!options_.statePath.empty()) {
    // Posted before the router is handed the inbox, so changes the router posts there queue up
    // behind the restored state.
    studio::RestoreState(options_.statePath, options_.presets, show.inbox(), options_.log);
  }
  router_.Attach(show.inbox(), board_, *zoneStreams_);
}

void ShowStudio::RemoveStaleTemporaries(const std::vector<std::string>& files) const {
  std::vector<std::string> removed = PresetFolder(options_.presets).RemoveStaleTemporaries();
  for (const std::string& file : files) {
    for (std::string& path : studio::RemoveStaleTemporaries(file)) removed.push_back(std::move(path));
  }
  if (!options_.log) return;
  for (const std::string& path : removed) options_.log("removed " + path + ", left by a write that was cut off");
}

// Runs once, though the destructor calls it again. The server stops before the router lets go of
// the show, and Drain comes last so that writes queued up to then are finished.
void ShowStudio::Detach() {
  if (detached_) return;
  detached_ = true;
  server_->Stop();
  router_.Detach();
  writer_.Drain();
}

// KeepState comes last, so a change made to a zone during router_.Between is seen in the same
// tick.
void ShowStudio::Between(show::Show& show, const show::ZoneTick& tick) {
  Stream(show, tick);
  router_.Between(show, tick);
  KeepState(show);
}

void ShowStudio::Stream(show::Show& show, const show::ZoneTick& tick) {
  std::size_t lights = 0;
  std::chrono::nanoseconds took{0};
  for (const auto& zone : show.zones()) {
    lights += zone->LightCount();
    took += zone->figures().lastRender;
  }
  // Also cuts off the "as sent" half that the last call may have appended: 100 lights shown both
  // ways leave 200 pixels, and this brings them back to 100.
  frame_.resize(lights);
  std::size_t at = 0;
  for (const auto& zone : show.zones()) {
    const std::vector<pixel>& shown = zone->Shown();
    const show::ZoneLevel level = zone->figures().level;
    const double scale = level.on ? std::clamp(level.brightness, 0.0, 1.0) : 0.0;
    // Rounds to the nearest step: at brightness 0.5, 255 becomes 127.5 and then 128.
    const auto dim = [scale](uint8_t c) { return static_cast<uint8_t>(std::lround(c * scale)); };
    // frame_ was sized by LightCount(), so Shown() must not hold more pixels than that in total.
    for (const pixel& p : shown) {
      frame_[at].color = scale == 1.0 ? p.color : RGB_t{dim(p.color.r), dim(p.color.g), dim(p.color.b)};
      ++at;
    }
  }
  const bool asSent = router_.WantsSent(std::chrono::steady_clock::now());
  // Appends a second set of all lights behind the first; the 2 passed to zoneStreams_ below tells
  // of it.
  if (asSent) sent_.Render(show, frame_);
  send::OutputFrame frame;
  frame.number = frames_++;
  frame.timeMs = show::FrameGrid::ModeTime(tick.showMs);
  frame.at = tick.steady;
  frame.took = took;
  frame.pixels = &frame_;
  stream_->Send(frame);
  zoneStreams_->Send(show, frame, asSent ? 2 : 1);
}

void ShowStudio::KeepState(show::Show& show) {
  if (options_.statePath.empty()) return;
  // Every change stamps its zone's state with the show time it took effect
  // at: the state is made again only when a stamp (or the zones) changed.
  std::vector<std::pair<std::string, int64_t>> stamps;
  stamps.reserve(show.zones().size());
  for (const auto& zone : show.zones()) stamps.emplace_back(zone->plan().name, zone->live().since);
  // StateJson's text ends in a newline and so is never empty: an empty lastState_ means that no
  // state has been made yet.
  if (!lastState_.empty() && stamps == stamps_) return;
  stamps_ = std::move(stamps);
  std::string state = StateJson(show);
  if (state == lastState_) return;
  // The first frame's state is the file's with the restored one on top:
  // nothing new to keep, and a zone whose state could not be restored
  // this time keeps it in the file.
  if (!lastState_.empty()) {
    // The callback runs on the writer's thread, so it holds its own copy of log and not a pointer
    // to the studio. The state is copied too, since lastState_ takes it below.
    writer_.Offer(options_.statePath, state, [log = options_.log](const std::string& error) {
      if (!error.empty() && log) log("the live state is not kept: " + error);
    });
  }
  lastState_ = std::move(state);
}

}  // namespace host::studio
