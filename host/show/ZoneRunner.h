// One zone of a running show: its lights, the looks it plays (one mode
// instance per look and reference instant, at most a few at a time), its
// outputs, and what it shows at each frame: the timeline's look, blended
// during a crossfade, dimmed or switched off by its level, sent to every
// output.
//
// Instances are made ahead of need (Prepare, between frames), so that the
// first frame of a crossfade already has both looks and none is dropped;
// one the timeline no longer needs is left and destroyed.
//
// A zone never ends the show: a look that cannot be made or a frame that
// fails is logged, and the zone shows what it still can (the other look of
// a crossfade, or black) and tries the failed look again a little later.
//
// Ownership: owns its plug-ins, instances and outputs.
// Threads: [main-thread] every operation.
// Errors: the constructor throws LayoutError (also for a share beyond the
// layout's lights), PluginError, PresetError (a preset file that cannot be
// read) or send::SendError; nothing else throws.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/layout/LayoutTypes.h"
#include "host/send/SendLoop.h"
#include "host/show/LookInstance.h"
#include "host/show/Schedule.h"
#include "host/show/ZoneChange.h"
#include "host/show/ShowPlan.h"
#include "host/show/Timeline.h"
#include "host/show/ZoneOutputs.h"

namespace host::show {

// How lit a zone is at an instant: the schedule's state and the dimmers.
struct ZoneLevel {
  bool on = true;
  double brightness = 1;  // 0..1, multiplies every output's own brightness
};

struct ZoneContext {
  // This host: it sends the outputs that name it or no host, and renders
  // its share of a split zone (ShowHosts.h).
  std::string host;
  Timeline::Reference reference;  // the restart instant before a show time
  int64_t restartFadeMs = 5000;
  Schedule schedule;  // when the zone is lit; always, without periods
  // Overrides the schedule (tests, dimmers); empty: the schedule alone.
  std::function<ZoneLevel(int64_t wallMs)> level;
  Report log;
};

// One frame of the show, as every zone sees it.
struct ZoneTick {
  int64_t frame = 0;   // frame number of the show grid
  int64_t showMs = 0;  // its show time
  int64_t wallMs = 0;  // its real-time instant
  SteadyClock::time_point steady{};
};

struct ZoneFigures {
  uint64_t frames = 0;     // frames rendered and sent
  uint64_t darkFrames = 0;  // frames while switched off
  uint64_t failures = 0;   // looks that could not be made, frames that failed
  std::chrono::nanoseconds lastRender{0};  // onFrame time of the last frame, all instances
  int entry = -1;
  int64_t entryStartMs = 0;
  bool fading = false;
  ZoneLevel level;
  std::string schedule = "always on";  // the schedule's state, as a person reads it
};

class ZoneRunner {
 public:
  ZoneRunner(ZonePlan plan, const std::string& folder, ZoneContext context);
  ~ZoneRunner();
  ZoneRunner(const ZoneRunner&) = delete;
  ZoneRunner& operator=(const ZoneRunner&) = delete;

  // Between frames: makes the instances the frame at `showMs` and the one
  // `aheadMs` later need, and lets go of the others.
  void Prepare(int64_t showMs, int64_t aheadMs);
  // Makes the outputs, unless TakeOver handed them on.
  void Connect();
  // Sets every look up on a mode that is made but not entered, so a look
  // the mode refuses is found before the zone runs. Throws what the mode or
  // the settings throw, naming the look.
  void CheckLooks() const;
  // One more output (the studio's stream, a test's recorder).
  void AddOutput(std::unique_ptr<send::Output> output) { extra_.push_back(std::move(output)); }
  // Whether it shows the same as `other`: the same description, lights and
  // looks (a preset file read again to the same settings counts as the same).
  bool SameAs(const ZoneRunner& other) const;
  void Frame(const ZoneTick& tick);
  // The run is over: black frames (or none, to hold), then flush.
  void Finish(const send::OnStop onStop, SteadyClock::time_point now);
  bool Flushed(SteadyClock::time_point now);

  // Takes over from the zone it replaces on a reload: its outputs when they
  // are the same and the lights too, and the look it shows now, faded out
  // over `fadeMs` from `showMs`.
  void TakeOver(ZoneRunner& old, int64_t showMs, int64_t fadeMs);

  // A live change, between frames, at the frame of `showMs`: checked on a
  // scratch instance of the zone's mode first, so a refused change leaves
  // everything as it was. Returns the reason for a refusal, empty when
  // applied. A new look (a preset, a jump to an entry) is crossfaded to
  // over `fadeMs`.
  // A whole state (ZoneChange::whole) replaces the live state instead.
  std::string Apply(const ZoneChange& change, int64_t showMs, int64_t fadeMs);
  const ZoneLive& live() const { return live_; }
  // The zone's own time at a show time: held while paused, shifted. Below
  // the public operations, everything works in zone time.
  int64_t ZoneMs(int64_t showMs) const { return (live_.paused ? live_.pausedAt : showMs) + live_.shiftMs; }
  // The colours of the last frame before its level, as its outputs got
  // them (LightCount() lights: a share without its hidden ones; black while
  // switched off), valid until the next Frame, Prepare or Apply.
  const std::vector<pixel>& Shown() const { return *shown_; }
  // The session of the look on show at `showMs` if it is the zone's own
  // plug-in and running (what the settings apply to), else null.
  ModeSession* Showing(int64_t showMs);

  const ZonePlan& plan() const { return plan_; }
  // The lights its modes are given: a share's with the hidden corners
  // (host/layout/LayoutShare.h).
  const Layout& layout() const { return layout_; }
  const send::Outputs& outputs() const { return outputs_; }
  // What each of outputs() was made from, in the same order.
  const std::vector<OutputPlan>& outputPlans() const { return outputPlans_; }
  const ZoneFigures& figures() const { return figures_; }
  // The lights it sends: the zone's, or this host's share of them.
  std::size_t LightCount() const { return layout_.points.size() - hidden_; }
  // Whether every output has been handed a frame (or the zone has none).
  bool Started() const { return figures_.frames > 0 || figures_.darkFrames > 0; }

 private:
  struct Held {
    InstanceKey key;
    std::unique_ptr<LookInstance> instance;
  };
  struct Handover {
    std::unique_ptr<LookInstance> instance;
    int64_t startMs = 0;
    int64_t fadeMs = 0;
  };

  // What plays at a zone time: the timeline, or a preset shown alone.
  TimelinePoint PointAt(int64_t showMs) const;
  // The recipe of a look with the live settings on top.
  LookRecipe RecipeOf(int look) const;
  // Hands what shows now to the handover, to fade out from `showMs`.
  void HandOverCurrent(int64_t showMs, int64_t fadeMs);
  void TakeWhole(const ZoneChange& state, int64_t showMs);
  // A change checked on a fresh, unentered instance; the reason if refused.
  // `offered`: the settings the mode offers once it is applied.
  std::string Refusal(const ZoneChange& change, std::vector<std::string>& offered) const;
  LookInstance* Find(const InstanceKey& key);
  LookInstance* Make(const InstanceKey& key, int64_t showMs);
  // Renders one instance; on failure logs, drops it and returns null.
  LookInstance* Rendered(const InstanceKey& key, int64_t showMs);
  // The frame's colours before the level: the timeline's look(s) and any
  // handover, or null when nothing could be rendered.
  const std::vector<pixel>* Compose(const TimelinePoint& point, int64_t showMs);
  // Returns what went out: `pixels`, or a share's part of them.
  const std::vector<pixel>* SendAll(const std::vector<pixel>& pixels, const ZoneTick& tick, double level);
  void SendDark(const ZoneTick& tick);
  void NoteChanges(const TimelinePoint& point, const ZoneLevel& level);
  ZoneLevel LevelAt(int64_t wallMs);
  std::string LookName(int look) const;

  ZonePlan plan_;
  ZoneContext context_;
  Layout layout_;
  std::size_t hidden_ = 0;  // lights at the end of layout_ rendered, never sent
  std::map<std::string, std::shared_ptr<Plugin>> plugins_;
  std::vector<LookRecipe> looks_;
  Timeline timeline_;
  std::vector<Held> held_;
  std::map<int, int64_t> failedAt_;  // look -> show time it last failed
  std::optional<Handover> handover_;
  send::Outputs outputs_;
  std::vector<OutputPlan> outputPlans_;
  send::Outputs extra_;
  std::vector<pixel> mixed_;
  std::vector<pixel> handed_;
  std::vector<pixel> black_;
  const std::vector<pixel>* shown_ = &black_;
  std::vector<pixel> sent_;       // a share's frame without its hidden lights
  std::vector<pixel> sentBlack_;  // black, as sent
  SteadyClock::time_point lastDark_{};
  bool dark_ = false;
  std::optional<ScheduleLevel> scheduled_;  // the schedule's level at the last frame
  ZoneLive live_;
  int64_t offsetMs_ = 0;     // the playlist's shift after a jump to an entry
  int presetVersion_ = 0;    // a preset shown alone is look -presetVersion_
  LookRecipe presetRecipe_;
  ZoneFigures figures_;
};

}  // namespace host::show
