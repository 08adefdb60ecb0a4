/*
 * Plays one zone. Prepare makes the look instances that this instant and a coming one need; Frame
 * finds the level and the timeline point, composes the pixels and sends them; Apply changes the
 * live state in between. Instances are held under a look number and a reference instant: look 0 is
 * the zone's own, higher numbers come from the playlist, negative ones are live presets. Recipes
 * are read only when an instance is made, so a change that running instances cannot take empties
 * held_, and the next Prepare or Frame makes them anew.
 */
#include "host/show/ZoneRunner.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <stdexcept>
#include <utility>

#include "host/layout/Layout.h"
#include "host/layout/LayoutShare.h"
#include "host/session/PluginSearch.h"
#include "host/session/Preset.h"
#include "host/session/Settings.h"
#include "host/show/Blend.h"
#include "host/show/ShowClock.h"
#include "host/show/ShowHosts.h"
#include "host/util/Text.h"

namespace host::show {
namespace {

using text::Quote;

// A look that failed is tried again after this long.
constexpr int64_t kRetryMs = 10000;
// While switched off, receivers that hold the last frame get a black one
// this often.
constexpr auto kDarkInterval = std::chrono::seconds(1);

// The preset goes first, so the look's own settings are applied over it. Its file is read here,
// once, and later instances are made from the text kept in the step.
std::vector<LookStep> StepsOf(const LookPlan& look) {
  std::vector<LookStep> steps;
  if (!look.preset.empty()) steps.push_back({ReadPresetFile(look.preset), "", ""});
  for (const auto& [name, value] : look.settings) steps.push_back({"", name, value});
  return steps;
}

// Rounds to the nearest millisecond, for zero or positive seconds: 1.2346 s gives 1234.6 + 0.5,
// cut to 1235.
int64_t Ms(double seconds) { return static_cast<int64_t>(seconds * 1000.0 + 0.5); }

}  // namespace

ZoneRunner::ZoneRunner(ZonePlan plan, const std::string& folder, ZoneContext context)
    : plan_(std::move(plan)),
      context_(std::move(context)),
      layout_(ParseLayout(plan_.layout, nullptr, folder)),
      timeline_({}, context_.reference, context_.restartFadeMs) {
  if (const HostShare* share = ShareOf(plan_, context_.host)) {
    // last is inclusive: in a zone of 100 lights a share may end at 99 at most. The check needs
    // the whole zone's count, so it comes before layout_ is cut down to the share.
    if (share->last >= layout_.points.size()) {
      throw LayoutError("zone " + Quote(plan_.name) + ": the share of host " + Quote(share->host) + ", lights " +
                        std::to_string(share->first) + "-" + std::to_string(share->last) + ", goes past its " +
                        text::Counted(layout_.points.size(), "light"));
    }
    layout_ = ShareOfLayout(layout_, share->first, share->last);
    hidden_ = kHiddenCorners;
  }
  // Looks with the same path share one Plugin. Later code compares these pointers with
  // looks_[0].plugin to tell whether a look runs on the zone's own plug-in, so a second Plugin for
  // the same path would break that test.
  auto plugin = [&](const std::string& path) {
    std::shared_ptr<Plugin>& p = plugins_[path];
    // A name (the show file's "plugin": "plasma") is looked up as modehost's
    // plug-in argument is.
    if (!p) p = std::make_shared<Plugin>(LocatePlugin(path));
    return p;
  };
  const std::vector<LookStep> base = StepsOf(plan_.look);
  looks_.push_back({plugin(plan_.look.plugin), base});
  // One look per distinct entry; an entry on the zone's plug-in starts from
  // the zone's own look.
  std::vector<LookPlan> seen{plan_.look};
  std::vector<Timeline::Entry> entries;
  for (const PlaylistEntry& entry : plan_.playlist) {
    LookPlan look = entry.look;
    const bool own = OnZonePlugin(plan_, entry);
    // Gives the zone's own entries the same plug-in text before the comparison below, so only
    // their other differences make a separate look.
    if (own) look.plugin = plan_.look.plugin;
    int index = -1;
    // seen and looks_ grow together, so an index means the same look in both. Entries A, B, A get
    // looks 1, 2, 1. Index 0 is never matched: an entry equal to the zone's look still gets its
    // own number, and LookName can take 0 for the zone's look.
    for (std::size_t i = 0; i < seen.size(); ++i) {
      if (i > 0 && seen[i] == look) index = static_cast<int>(i);
    }
    if (index < 0) {
      std::vector<LookStep> steps = own ? base : std::vector<LookStep>{};
      for (LookStep& step : StepsOf(look)) steps.push_back(std::move(step));
      looks_.push_back({plugin(look.plugin), std::move(steps)});
      seen.push_back(look);
      index = static_cast<int>(looks_.size()) - 1;
    }
    entries.push_back({index, Ms(entry.seconds), Ms(entry.fade)});
  }
  // Replaces the empty timeline of the initializer list, since the entries need the look numbers
  // given out above.
  timeline_ = Timeline(std::move(entries), context_.reference, context_.restartFadeMs);
  // These buffers have the size of layout_, hidden lights included, because that is what the
  // instances render. Only sentBlack_ is cut to the LightCount() lights that go out.
  black_ = BuildZone(layout_).pixels;
  mixed_ = black_;
  handed_ = black_;
  sentBlack_.assign(black_.begin(), black_.end() - static_cast<std::ptrdiff_t>(hidden_));
}

void ZoneRunner::CheckLooks() const {
  for (std::size_t i = 0; i < looks_.size(); ++i) {
    try {
      // A layout without points is enough, as the session only takes settings here and renders
      // nothing.
      ModeSession scratch(looks_[i].plugin->factory(), Layout{{}, "none"});
      ApplyLook(scratch, looks_[i].steps);
    } catch (const std::exception& e) {
      throw std::runtime_error("zone " + Quote(plan_.name) + ", " + LookName(static_cast<int>(i)) + ": " + e.what());
    }
  }
}

void ZoneRunner::Connect() {
  if (!outputs_.empty()) return;
  std::vector<OutputPlan> mine;
  for (const OutputPlan& output : plan_.outputs) {
    if (Sends(output, context_.host)) mine.push_back(output);
  }
  // Making the outputs can throw, so the plans are stored only afterwards and outputPlans_ stays
  // in step with outputs_.
  outputs_ = MakeZoneOutputs(mine, LightCount(), context_.log);
  outputPlans_ = std::move(mine);
}

// Equal plans are not enough: the layout and preset files they name may have changed on disk. So
// the loaded points and the steps with the preset texts are compared as well.
bool ZoneRunner::SameAs(const ZoneRunner& other) const {
  if (plan_ != other.plan_ || layout_.points.size() != other.layout_.points.size()) return false;
  for (std::size_t i = 0; i < layout_.points.size(); ++i) {
    const XYZ_t& a = layout_.points[i];
    const XYZ_t& b = other.layout_.points[i];
    if (a.x != b.x || a.y != b.y || a.z != b.z) return false;
  }
  if (looks_.size() != other.looks_.size()) return false;
  for (std::size_t i = 0; i < looks_.size(); ++i) {
    const std::vector<LookStep>& a = looks_[i].steps;
    const std::vector<LookStep>& b = other.looks_[i].steps;
    if (a.size() != b.size()) return false;
    for (std::size_t j = 0; j < a.size(); ++j) {
      if (a[j].preset != b[j].preset || a[j].name != b[j].name || a[j].value != b[j].value) return false;
    }
  }
  return true;
}

ZoneRunner::~ZoneRunner() = default;

// A look used by several entries is named after the first of them, counted from 1. A live preset
// has a negative number that no entry carries, so in a zone with a playlist it reads as "look -1".
std::string ZoneRunner::LookName(int look) const {
  if (look == 0 || plan_.playlist.empty()) return "its look";
  for (std::size_t i = 0; i < timeline_.entries().size(); ++i) {
    if (timeline_.entries()[i].look == look) return "entry " + std::to_string(i + 1);
  }
  return "look " + std::to_string(look);
}

LookInstance* ZoneRunner::Find(const InstanceKey& key) {
  for (Held& h : held_) {
    if (h.key == key) return h.instance.get();
  }
  return nullptr;
}

LookInstance* ZoneRunner::Make(const InstanceKey& key, int64_t showMs) {
  if (LookInstance* found = Find(key)) return found;
  const auto failed = failedAt_.find(key.look);
  // The wait belongs to the look, not the key, so a new reference instant does not cut it short.
  // After a failure at 50000, 59999 is refused and 60000 tries again. So does 49999: zone time can
  // jump back, and the wait must not grow by that jump.
  if (failed != failedAt_.end() && showMs >= failed->second && showMs - failed->second < kRetryMs) return nullptr;
  try {
    // Growing held_ moves the Held entries but not the instances behind their pointers, so a
    // LookInstance* returned earlier stays good. Compose relies on this when it makes a second
    // look.
    held_.push_back({key, std::make_unique<LookInstance>(RecipeOf(key.look), layout_, key.referenceMs)});
    failedAt_.erase(key.look);
    return held_.back().instance.get();
  } catch (const std::exception& e) {
    ++figures_.failures;
    failedAt_[key.look] = showMs;
    context_.log("zone " + Quote(plan_.name) + ": " + LookName(key.look) + " could not start: " + e.what());
    return nullptr;
  }
}

TimelinePoint ZoneRunner::PointAt(int64_t showMs) const {
  if (live_.preset) {
    TimelinePoint point;
    // Each preset gets its own negative number, so an instance of an earlier preset is never found
    // under the new one's key.
    point.current = {-presetVersion_, context_.reference(showMs)};
    return point;
  }
  // Only the entry jumped to loses its crossfade: once the next one starts, its start differs from
  // entryAt and the playlist fades as usual.
  TimelinePoint point = timeline_.At(showMs, offsetMs_);
  // A jump to an entry fades from what showed before it (the handover),
  // not from the entry before it in the playlist.
  if (live_.entry && point.entryStartMs == live_.entryAt) point.previous.reset(), point.weight = kFullWeight;
  return point;
}

ModeSession* ZoneRunner::Showing(int64_t showMs) {
  const TimelinePoint point = PointAt(ZoneMs(showMs));
  if (RecipeOf(point.current.look).plugin != looks_[0].plugin) return nullptr;
  LookInstance* instance = Find(point.current);
  return instance != nullptr ? &instance->session() : nullptr;
}

// Works on a copy, so live settings never get into looks_. They come last and so win over the
// look's own steps, and looks on another plug-in go without them.
LookRecipe ZoneRunner::RecipeOf(int look) const {
  LookRecipe recipe = look < 0 ? presetRecipe_ : looks_[static_cast<std::size_t>(look)];
  if (!live_.settings.empty() && recipe.plugin == looks_[0].plugin) {
    for (const auto& [name, value] : live_.settings) recipe.steps.push_back({"", name, value, true});
  }
  return recipe;
}

void ZoneRunner::Prepare(int64_t atShowMs, int64_t aheadMs) {
  const int64_t showMs = ZoneMs(atShowMs);
  const TimelinePoint now = PointAt(showMs);
  const TimelinePoint ahead = PointAt(showMs + aheadMs);
  // Up to four keys, often with repeats; these do no harm, because Make returns an instance that
  // is already held.
  std::vector<InstanceKey> wanted{now.current, ahead.current};
  if (now.previous) wanted.push_back(*now.previous);
  if (ahead.previous) wanted.push_back(*ahead.previous);
  // Letting go before making keeps fewer instances alive at once. Places emptied by a handover go
  // too, as their key is never wanted.
  held_.erase(std::remove_if(held_.begin(), held_.end(),
                             [&](const Held& h) {
                               return std::find(wanted.begin(), wanted.end(), h.key) == wanted.end();
                             }),
              held_.end());
  for (const InstanceKey& key : wanted) Make(key, showMs);
  // With a start at 1000 and a fade of 500, the old look goes from 1500 on. While the zone is
  // paused its time stands still, and the fade with it.
  if (handover_ && showMs - handover_->startMs >= handover_->fadeMs) handover_.reset();
}

LookInstance* ZoneRunner::Rendered(const InstanceKey& key, int64_t showMs) {
  LookInstance* instance = Make(key, showMs);
  if (instance == nullptr) return nullptr;
  try {
    figures_.lastRender += instance->Render(showMs);
    return instance;
  } catch (const std::exception& e) {
    ++figures_.failures;
    // A failed frame starts the same wait as a failed start: the instance is dropped below, and
    // Make gives null for this look until kRetryMs has passed.
    failedAt_[key.look] = showMs;
    context_.log("zone " + Quote(plan_.name) + ": " + e.what());
    held_.erase(std::remove_if(held_.begin(), held_.end(), [&](const Held& h) { return h.key == key; }),
                held_.end());
    return nullptr;
  }
}

const std::vector<pixel>* ZoneRunner::Compose(const TimelinePoint& point, int64_t showMs) {
  figures_.lastRender = std::chrono::nanoseconds{0};
  LookInstance* current = Rendered(point.current, showMs);
  LookInstance* previous = point.previous ? Rendered(*point.previous, showMs) : nullptr;
  const std::vector<pixel>* shown = nullptr;
  // If only one look of a crossfade renders, it is shown at full strength below instead of being
  // mixed with black.
  if (current != nullptr && previous != nullptr) {
    BlendFrames(previous->Pixels(), current->Pixels(), point.weight, mixed_);
    shown = &mixed_;
  } else if (current != nullptr || previous != nullptr) {
    shown = current != nullptr ? &current->Pixels() : &previous->Pixels();
  }
  // The handover lies over whatever the timeline gives, a running crossfade included, and fades to
  // black if that gave nothing.
  if (handover_) {
    const int64_t into = showMs - handover_->startMs;
    // The weight of the new picture: 100 ms into a fade of 400 it is a quarter of kFullWeight. The
    // clamp holds it at zero before the start and at full after the end.
    const uint32_t w = static_cast<uint32_t>(std::clamp<int64_t>(into, 0, handover_->fadeMs) * kFullWeight /
                                             std::max<int64_t>(handover_->fadeMs, 1));
    try {
      figures_.lastRender += handover_->instance->Render(showMs);
      BlendFrames(handover_->instance->Pixels(), shown != nullptr ? *shown : black_, w, handed_);
      shown = &handed_;
    } catch (const std::exception& e) {
      // shown is replaced only after a complete blend, so it still points to the timeline's own
      // frame here.
      context_.log("zone " + Quote(plan_.name) + ": the look it faded from failed: " + e.what());
      handover_.reset();
    }
  }
  return shown;
}

const std::vector<pixel>* ZoneRunner::SendAll(const std::vector<pixel>& rendered, const ZoneTick& tick, double level) {
  const std::vector<pixel>* sent = &rendered;
  // Black is recognised by its address, as its cut copy is ready in sentBlack_. Callers must
  // therefore pass black_ itself and not a copy.
  if (hidden_ > 0 && &rendered != &black_) {
    sent_.assign(rendered.begin(), rendered.end() - static_cast<std::ptrdiff_t>(hidden_));
    sent = &sent_;
  } else if (hidden_ > 0) {
    sent = &sentBlack_;
  }
  const std::vector<pixel>& pixels = *sent;
  send::OutputFrame frame;
  // Frame counts up after sending, so the first number is 0. Dark frames count even when SendDark
  // sends nothing, so the numbers outputs see can have gaps.
  frame.number = figures_.frames + figures_.darkFrames;
  frame.timeMs = FrameGrid::ModeTime(tick.showMs);
  frame.at = tick.steady;
  frame.took = figures_.lastRender;
  frame.pixels = &pixels;
  frame.level = level;
  for (const std::unique_ptr<send::Output>& output : outputs_) output->Send(frame);
  for (const std::unique_ptr<send::Output>& output : extra_) output->Send(frame);
  return sent;
}

void ZoneRunner::SendDark(const ZoneTick& tick) {
  // dark_ is still false on the first dark frame after a lit one, so black goes out at once and
  // then every kDarkInterval. Frame must set it after this call.
  if (dark_ && tick.steady - lastDark_ < kDarkInterval) return;
  lastDark_ = tick.steady;
  SendAll(black_, tick, 1.0);
}

// figures_ still holds the previous frame here. The comparisons that write the log must come
// before it is overwritten at the end.
void ZoneRunner::NoteChanges(const TimelinePoint& point, const ZoneLevel& level) {
  if (!plan_.playlist.empty() && point.entry >= 0 && point.entry != figures_.entry) {
    const Timeline::Entry& e = timeline_.entries()[static_cast<std::size_t>(point.entry)];
    context_.log("zone " + Quote(plan_.name) + ": playlist entry " + std::to_string(point.entry + 1) + " of " +
                 std::to_string(plan_.playlist.size()) + " for " + text::Number(e.ms / 1000.0) + " s" +
                 (point.previous ? ", crossfading over " + text::Number(e.fadeMs / 1000.0) + " s" : ""));
  }
  // The first frame has no earlier level to compare with, so a zone that starts switched off logs
  // nothing.
  if (figures_.frames + figures_.darkFrames > 0 && level.on != figures_.level.on) {
    context_.log("zone " + Quote(plan_.name) + (level.on ? ": switched on" : ": switched off"));
  }
  figures_.entry = point.entry;
  figures_.entryStartMs = point.entryStartMs;
  figures_.fading = point.previous.has_value() || handover_.has_value();
  figures_.level = level;
}

ZoneLevel ZoneRunner::LevelAt(int64_t wallMs) {
  // An override decides alone: neither the live switch and dimmer nor the schedule is asked.
  if (context_.level) return context_.level(wallMs);
  // Leaves scheduled_ as it was, so the first frame after switching on is compared with the
  // schedule's state from before.
  if (!live_.on) return ZoneLevel{false, 0};
  const ScheduleLevel now = context_.schedule.LevelAt(wallMs);
  if (scheduled_) {
    if (const auto edge = context_.schedule.EdgeBetween(*scheduled_, now)) {
      context_.log("zone " + Quote(plan_.name) + ": schedule: " + edge->text);
    }
  }
  // The text is made again only when the period or the on state changes, not on every frame.
  if (!scheduled_ || scheduled_->period != now.period || scheduled_->on != now.on) {
    figures_.schedule = context_.schedule.Describe(now);
  }
  scheduled_ = now;
  // Dimmed all the way down is off: nothing to render, and receivers get
  // their black frames as when the period is over.
  const double brightness = now.brightness * live_.brightness;
  return ZoneLevel{now.on && brightness > 0, brightness};
}

void ZoneRunner::Frame(const ZoneTick& showTick) {
  // The level follows the wall clock while the looks follow zone time, so a paused or shifted zone
  // still switches on and off by its schedule.
  const ZoneLevel level = LevelAt(showTick.wallMs);
  ZoneTick tick = showTick;
  tick.showMs = ZoneMs(showTick.showMs);
  const TimelinePoint point = PointAt(tick.showMs);
  NoteChanges(point, level);
  if (!level.on) {
    shown_ = hidden_ > 0 ? &sentBlack_ : &black_;
    SendDark(tick);
    dark_ = true;
    ++figures_.darkFrames;
    return;
  }
  dark_ = false;
  const std::vector<pixel>* shown = Compose(point, tick.showMs);
  shown_ = SendAll(shown != nullptr ? *shown : black_, tick, level.brightness);
  ++figures_.frames;
}

void ZoneRunner::Finish(const send::OnStop onStop, SteadyClock::time_point now) {
  send::OutputFrame last;
  last.at = now;
  // sentBlack_ has LightCount() lights, the number the outputs were made for, also when the zone
  // is split.
  last.pixels = &sentBlack_;
  for (const std::unique_ptr<send::Output>& output : outputs_) {
    output->Finish(onStop == send::OnStop::kBlack ? &last : nullptr, now);
  }
}

bool ZoneRunner::Flushed(SteadyClock::time_point now) {
  bool all = true;
  // The call stands to the left of && so that every output is asked; the other way round, the
  // first one not yet flushed would keep the rest from being called.
  for (const std::unique_ptr<send::Output>& output : outputs_) all = output->Flushed(now) && all;
  return all;
}

// Moves the running instance out of held_, so it fades on with the settings it already has.
// PointAt finds it through the live state, so this must run before that state changes. A handover
// still under way is replaced.
void ZoneRunner::HandOverCurrent(int64_t showMs, int64_t fadeMs) {
  if (fadeMs <= 0) return;
  const TimelinePoint point = PointAt(showMs);
  for (Held& h : held_) {
    // The instance test passes over places already emptied.
    if (h.key == point.current && h.instance) {
      handover_ = Handover{std::move(h.instance), showMs, fadeMs};
      h.key = InstanceKey{INT32_MIN, 0};  // emptied: let go at the next Prepare
      return;
    }
  }
}

std::string ZoneRunner::Refusal(const ZoneChange& change, std::vector<std::string>& offered) const {
  // Written as "not within" so that NaN, which fails every comparison, is refused too.
  if (change.brightness && !(*change.brightness >= 0 && *change.brightness <= 1)) {
    return "brightness " + text::Number(*change.brightness) + " is out of range: it must be from 0 to 1";
  }
  constexpr int64_t kWeekMs = 7 * 86400000LL;
  if (change.shiftMs && (*change.shiftMs < -kWeekMs || *change.shiftMs > kWeekMs)) {
    return "a time shift of " + text::Number(*change.shiftMs / 1000.0) + " s is out of range: it must be within a week";
  }
  // Entries count from 0 here, but from 1 in the log messages.
  if (change.entry && (*change.entry < 0 || static_cast<std::size_t>(*change.entry) >= plan_.playlist.size())) {
    const std::size_t n = plan_.playlist.size();
    if (n == 0) return "zone " + Quote(plan_.name) + " has no playlist";
    return "entry " + std::to_string(*change.entry) + " is out of range: it must be from 0 to " + std::to_string(n - 1);
  }
  // offered stays empty on this way out; Apply looks at it only when the change has settings.
  if (change.settings.empty() && !change.preset) return "";
  try {
    ModeSession scratch(looks_[0].plugin->factory(), Layout{{}, "none"});
    if (change.preset) {
      ApplyPreset(scratch, *change.preset);
    } else {
      ApplyLook(scratch, looks_[0].steps);
      // A jump to an entry ends the settings set live.
      if (!change.whole && !change.entry) {
        for (const auto& [name, value] : live_.settings) ApplySetting(scratch, name, value);
      }
    }
    for (const auto& [name, value] : change.settings) ApplySetting(scratch, name, value);
    // Read after the last setting, because a value can change which parameters the mode offers.
    for (const Parameter* p : scratch.Parameters()) {
      if (p != nullptr) offered.push_back(p->name);
    }
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

std::string ZoneRunner::Apply(const ZoneChange& change, int64_t atShowMs, int64_t fadeMs) {
  std::vector<std::string> offered;
  const std::string refused = Refusal(change, offered);
  if (!refused.empty()) return refused;
  const int64_t showMs = ZoneMs(atShowMs);
  if (change.whole) {
    // Passes show time, not zone time: TakeWhole uses it only for live_.since, which the end of
    // this method also sets in show time.
    TakeWhole(change, atShowMs);
    return "";
  }
  if (change.on) live_.on = *change.on;
  if (change.brightness) live_.brightness = *change.brightness;
  if ((change.preset || change.entry) && !live_.settings.empty()) {
    // The settings set live end with a new look: a running instance that
    // has them (the entry jumped to may be the one on show) is made again.
    HandOverCurrent(showMs, fadeMs);
    held_.clear();
  }
  if (change.preset) {
    // If live settings were ended above with a fade, held_ is empty by now: this call finds
    // nothing and the handover made there stays.
    HandOverCurrent(showMs, fadeMs);
    ++presetVersion_;
    presetRecipe_ = {looks_[0].plugin, {{*change.preset, "", ""}}};
    live_.preset = change.preset;
    live_.presetName = change.presetName;
    live_.settings.clear();
    live_.entry.reset();
  } else if (change.entry) {
    HandOverCurrent(showMs, fadeMs);
    // The offset makes the entry start exactly at showMs. entryAt must be the same instant, as
    // PointAt recognises the jump by comparing the two.
    offsetMs_ = timeline_.OffsetStarting(*change.entry, showMs);
    live_.entry = change.entry;
    live_.entryAt = showMs;
    live_.preset.reset();
    live_.presetName.clear();
    live_.settings.clear();
  }
  for (const auto& setting : change.settings) {
    auto it = std::find_if(live_.settings.begin(), live_.settings.end(),
                           [&](const auto& s) { return s.first == setting.first; });
    if (it != live_.settings.end()) {
      // Changed in place, so settings keep the order in which they were first set. RecipeOf
      // replays them in that order, and one that is offered only because of another still comes
      // after it.
      it->second = setting.second;
    } else {
      live_.settings.push_back(setting);
    }
  }
  // A setting the change made the mode stop offering (a colour that a
  // smaller count leaves out) is no longer part of the state: a state must
  // replay, setting by setting, on a host that starts from it, and a zone
  // must take the next change. The running looks still hold its value, to
  // show should the mode offer it again: they are made afresh instead.
  const auto hidden = [&](const auto& s) { return std::find(offered.begin(), offered.end(), s.first) == offered.end(); };
  if (!change.settings.empty() && std::any_of(live_.settings.begin(), live_.settings.end(), hidden)) {
    live_.settings.erase(std::remove_if(live_.settings.begin(), live_.settings.end(), hidden), live_.settings.end());
    HandOverCurrent(showMs, fadeMs);
    held_.clear();
  } else if (!change.settings.empty()) {
    // The running instances take the settings now; instances made later
    // take them from the recipe.
    for (Held& h : held_) {
      if (!h.instance || RecipeOf(h.key.look).plugin != looks_[0].plugin) continue;
      try {
        for (const auto& [name, value] : change.settings) ApplyIfOffered(h.instance->session(), name, value);
      } catch (const std::exception& e) {
        context_.log("zone " + Quote(plan_.name) + ": a running look refused a checked setting: " + e.what());
        // Emptied rather than erased, as the loop is running over held_. With the key changed as
        // well, Find does not return the null pointer, and Make builds a new instance.
        h.instance.reset();
        h.key = InstanceKey{INT32_MIN, 0};
      }
    }
  }
  // Set before the resume below adds to it, so a change that brings both a shift and a resume
  // keeps the two.
  if (change.shiftMs) live_.shiftMs = *change.shiftMs;
  if (change.paused && *change.paused != live_.paused) {
    // Resumed, the zone goes on from the instant it held.
    if (*change.paused) {
      live_.pausedAt = atShowMs;
    } else {
      // Paused at 10000 without a shift and resumed at 25000, the shift becomes -15000, and zone
      // time goes on at 10000.
      live_.shiftMs += live_.pausedAt - atShowMs;
    }
    live_.paused = *change.paused;
  }
  live_.since = atShowMs;
  return "";
}

void ZoneRunner::TakeWhole(const ZoneChange& state, int64_t showMs) {
  const bool samePreset = state.preset == live_.preset;
  // A state with a preset has its entry ignored, so it matches only while no entry is live.
  // Otherwise the start instants must agree too, since the same entry begun at another time shows
  // a different picture.
  const bool sameEntry = state.preset ? !live_.entry
                                      : state.entry == live_.entry && (!state.entry || state.entryAt == live_.entryAt);
  const bool sameLook = samePreset && sameEntry && state.settings == live_.settings;
  // Whatever the state leaves out returns to its default, whereas in Apply a missing field keeps
  // its value.
  live_.on = state.on.value_or(true);
  live_.brightness = state.brightness.value_or(1);
  live_.paused = state.paused.value_or(false);
  live_.pausedAt = live_.paused ? state.pausedAt : 0;
  live_.shiftMs = state.shiftMs.value_or(0);
  // Level and time are taken by now. With the look unchanged, the running instances and any
  // handover go on without a restart.
  if (sameLook) return;
  live_.settings = state.settings;
  live_.preset = state.preset;
  live_.presetName = state.preset ? state.presetName : "";
  live_.entry = state.preset ? std::nullopt : state.entry;
  live_.entryAt = live_.entry ? state.entryAt : 0;
  // Worked out from the state's own start instant and not from now, so a host that gets the state
  // late is at the same place in the playlist.
  offsetMs_ = live_.entry ? timeline_.OffsetStarting(*live_.entry, live_.entryAt) : 0;
  if (state.preset) {
    ++presetVersion_;
    presetRecipe_ = {looks_[0].plugin, {{*state.preset, "", ""}}};
  }
  // Settings cannot be taken back from a running instance: every look
  // starts afresh from its reference instant with the state's recipe, as
  // on a host that starts now.
  held_.clear();
  handover_.reset();
  live_.since = showMs;
}

void ZoneRunner::TakeOver(ZoneRunner& old, int64_t atShowMs, int64_t fadeMs) {
  // What a person set on the zone's level and time outlasts the new look;
  // its settings, preset and entry were the old look's.
  live_.on = old.live_.on;
  live_.brightness = old.live_.brightness;
  live_.paused = old.live_.paused;
  live_.pausedAt = old.live_.pausedAt;
  live_.shiftMs = old.live_.shiftMs;
  // Must follow the copies above, as ZoneMs reads the pause and the shift.
  const int64_t showMs = ZoneMs(atShowMs);
  // Outputs are made for a fixed number of lights, so equal plans alone do not let them be reused.
  // Without the handing on, Connect makes new ones.
  if (old.plan_.outputs == plan_.outputs && old.layout_.points.size() == layout_.points.size()) {
    outputs_ = std::move(old.outputs_);
    outputPlans_ = std::move(old.outputPlans_);
  }
  // Frames are blended light by light, so a different count means a cut instead of a fade.
  if (old.layout_.points.size() != layout_.points.size() || fadeMs <= 0) return;
  const TimelinePoint point = old.PointAt(old.ZoneMs(atShowMs));
  for (Held& h : old.held_) {
    if (h.key == point.current) {
      handover_ = Handover{std::move(h.instance), showMs, fadeMs};
      break;
    }
  }
  // The place the instance was moved from still has a live key with a null pointer, which Find
  // would return; clearing also ends the old zone's other instances.
  old.held_.clear();
}

}  // namespace host::show
