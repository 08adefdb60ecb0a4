#include "host/studio/ShowStudio.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <utility>

#include "host/show/ShowClock.h"

namespace host::studio {

ShowStudio::ShowStudio(const ShowStudioOptions& options)
    : options_(options), router_(PresetFolder(options.presets)) {
  noTasks_.Close();
  if (!options_.token.empty()) gate_ = std::make_unique<serve::AccessGate>(options_.token, options_.tls != nullptr);
  server_ = std::make_unique<serve::Server>(options_.listen, options_.limits, noTasks_, noApi_, "{}", options_.log,
                                            &router_, gate_.get(), options_.tls);
  server_->Start();
  if (!options_.statePath.empty()) state_ = std::make_unique<StateWriter>(options_.statePath, options_.log);
}

ShowStudio::~ShowStudio() { Detach(); }

void ShowStudio::Configure(show::ShowOptions& options) {
  board_ = options.board;
  const auto before = options.between;
  options.between = [this, before](show::Show& show, const show::ZoneTick& tick) {
    if (before) before(show, tick);
    Between(show, tick);
  };
}

void ShowStudio::Attach(show::Show& show) {
  stream_ = std::make_unique<serve::FrameStream>(server_->hub(), show.grid().fps(), server_->StreamUrl());
  if (state_) {
    std::ifstream in(state_->path(), std::ios::binary);
    if (in) {
      std::ostringstream text;
      text << in.rdbuf();
      try {
        std::vector<show::PostedChange> changes = RestoreChanges(text.str(), options_.presets);
        for (show::PostedChange& change : changes) {
          const std::string zone = change.zone;
          change.answer = [log = options_.log, zone](const std::string& refusal) {
            if (!refusal.empty() && log) log("the live state of zone \"" + zone + "\" is not restored: " + refusal);
          };
          show.inbox().Post(std::move(change));
        }
        if (options_.log) options_.log("live state restored from " + state_->path());
      } catch (const std::exception& e) {
        if (options_.log) options_.log(std::string(e.what()) + "; the show starts as its file says");
      }
    }
  }
  router_.Attach(show.inbox(), board_);
}

void ShowStudio::Detach() {
  if (detached_) return;
  detached_ = true;
  server_->Stop();
  router_.Detach();
  if (state_) state_->Drain();
}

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
  frame_.resize(lights);
  std::size_t at = 0;
  for (const auto& zone : show.zones()) {
    const std::vector<pixel>& shown = zone->Shown();
    const show::ZoneLevel level = zone->figures().level;
    const double scale = level.on ? std::clamp(level.brightness, 0.0, 1.0) : 0.0;
    const auto dim = [scale](uint8_t c) { return static_cast<uint8_t>(std::lround(c * scale)); };
    for (const pixel& p : shown) {
      frame_[at].color = scale == 1.0 ? p.color : RGB_t{dim(p.color.r), dim(p.color.g), dim(p.color.b)};
      ++at;
    }
  }
  if (router_.WantsSent(std::chrono::steady_clock::now())) sent_.Render(show, frame_);
  send::OutputFrame frame;
  frame.number = frames_++;
  frame.timeMs = show::FrameGrid::ModeTime(tick.showMs);
  frame.at = tick.steady;
  frame.took = took;
  frame.pixels = &frame_;
  stream_->Send(frame);
}

void ShowStudio::KeepState(show::Show& show) {
  if (!state_) return;
  // Every change stamps its zone's state with the show time it took effect
  // at: the state is made again only when a stamp (or the zones) changed.
  std::vector<std::pair<std::string, int64_t>> stamps;
  stamps.reserve(show.zones().size());
  for (const auto& zone : show.zones()) stamps.emplace_back(zone->plan().name, zone->live().since);
  if (!lastState_.empty() && stamps == stamps_) return;
  stamps_ = std::move(stamps);
  std::string state = StateJson(show);
  if (state == lastState_) return;
  // The first frame's state is the file's with the restored one on top:
  // nothing new to keep, and a zone whose state could not be restored
  // this time keeps it in the file.
  if (!lastState_.empty()) state_->Offer(state);
  lastState_ = std::move(state);
}

}  // namespace host::studio
