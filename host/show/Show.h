// A running show: every zone of this host on one clock, each frame of each zone due at
// the same instant of the show grid (ShowClock.h), in one frame loop that
// is the only thread calling the modes. Between frames the loop makes the
// instances the next frames need, reloads the show when asked, and reports
// to the service manager and the status board.
//
// Reload: the file is read and checked again; a zone whose description,
// lights and looks did not change goes on untouched, a changed one takes
// its new look with a crossfade (keeping its outputs when they did not
// change), a new one starts, a removed one goes dark. A file that does not
// pass is refused with its errors in the log, and the show goes on as it
// was.
//
// Ownership: owns its zones; borrows the clock, the notifier and the board.
// Threads: [main-thread]; `stop` and `reload` may be set from a signal
// handler or another thread, and inbox() and ShowTimeMs() used from any.
// Errors: the constructor throws what a zone's constructor throws (the
// show cannot start), std::invalid_argument for an unknown time zone; Run throws nothing a zone does (zones log their own
// trouble) but std::bad_alloc.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/send/SendLoop.h"
#include "host/show/FrameTimes.h"
#include "host/show/ShowClock.h"
#include "host/show/ShowInbox.h"
#include "host/show/ShowSpec.h"
#include "host/show/TimeZone.h"
#include "host/show/ZoneRunner.h"
#include "host/util/ServiceNotify.h"

namespace host::show {

class Show;
class StatusBoard;

struct ShowOptions {
  // This host: it renders the zones every host renders and its shares of
  // split ones, and sends the outputs that name it or no host. Empty: the
  // machine's name (ShowHosts.h).
  std::string host;
  ShowClock* clock = nullptr;  // null: RealShowClock()
  double seconds = 0;          // how long to run; 0: until stopped
  send::OnStop onStop = send::OnStop::kBlack;
  Report log;
  // Reads the show again for a reload; throws (ShowError) when it does not
  // pass, with every error in the message.
  std::function<ShowSpec()> reread;
  ServiceNotify* notify = nullptr;
  StatusBoard* board = nullptr;
  // How far ahead instances are made, so a crossfade's first frame has both
  // looks ready.
  int64_t aheadMs = 2000;
  // The crossfade of a zone whose look a reload changed.
  int64_t reloadFadeMs = 2000;
  // The fade to a fresh instance at the daily restart.
  int64_t restartFadeMs = 5000;
  // The crossfade to a look a live change chose (a preset, an entry).
  int64_t changeFadeMs = 1000;
  // A change stamped for later than this ahead of the show time is refused.
  int64_t maxAheadMs = 86400000;
  // How a zone's level is found; empty: its schedule (always on without
  // one).
  std::function<ZoneLevel(const ZoneSpec& zone, int64_t wallMs)> level;
  // Called on the frame loop after every zone's frame, before the next
  // frames are prepared, while each zone's Shown() is that frame (the
  // studio's stream and its requests).
  std::function<void(Show& running, const ZoneTick& tick)> between;
};

struct ShowReport {
  uint64_t frames = 0;   // show frames run
  uint64_t dropped = 0;  // frames of the grid that came and went unrun
  uint64_t clockSteps = 0;  // times the real-time clock jumped
  uint64_t reloads = 0;
  uint64_t refusedReloads = 0;
  uint64_t changes = 0;         // live changes applied
  uint64_t refusedChanges = 0;
  double frameP99Ms = 0;  // the frames' time (FrameTimes.h), 99th percentile
};

class Show {
 public:
  Show(ShowSpec spec, ShowOptions options);
  ~Show();

  ShowReport Run(const std::atomic<bool>& stop, std::atomic<bool>& reload);
  // Where other threads post live changes; the loop applies each at its
  // show time (or the next frame), in the order of their times.
  ShowInbox& inbox() { return inbox_; }
  // [thread-safe] The show time of the frame being run or last run (before
  // the first: the frame due when the show was made), for stamping a change
  // on another thread.
  int64_t ShowTimeMs() const { return showMs_.load(); }

  const ShowSpec& spec() const { return spec_; }
  const std::string& host() const { return options_.host; }
  // The zones this host renders, in the file's order.
  const std::vector<std::unique_ptr<ZoneRunner>>& zones() const { return zones_; }
  const FrameGrid& grid() const { return grid_; }

 private:
  // Null for a zone this host has no share of.
  std::unique_ptr<ZoneRunner> MakeZone(const ZoneSpec& zone) const;
  ZoneContext ContextFor(const ZoneSpec& zone) const;
  void Reload(int64_t showMs);
  // Applies the posted changes due by the frame at `showMs`.
  void ApplyChanges(int64_t showMs);
  void Finish();
  void Publish(int64_t frame, SteadyClock::time_point now);

  ShowSpec spec_;
  ShowOptions options_;
  TimeZone timeZone_;
  ShowClock& clock_;
  FrameGrid grid_;
  std::vector<std::unique_ptr<ZoneRunner>> zones_;
  std::vector<std::unique_ptr<ZoneRunner>> leaving_;  // removed on a reload, going dark
  ShowReport report_;
  FrameTimes frameTimes_;
  ShowInbox inbox_;
  std::atomic<int64_t> showMs_{0};
  std::vector<PostedChange> waiting_;  // posted for a later show time
  SteadyClock::time_point lastPublish_{};
  SteadyClock::time_point lastLog_{};
};

// The reference show time for a show time: the latest instant at or before
// it at which the zone's clocks showed the restart minute.
int64_t DailyReference(const TimeZone& zone, int64_t epochMs, int restartMinute, int64_t showMs);

}  // namespace host::show
