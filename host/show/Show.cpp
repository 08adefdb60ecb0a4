/*
 * Runs the show's frame loop: it sleeps to the next instant of the grid, works out which frame it
 * woke in, takes a requested reload, then the live changes that are due, and only then has the
 * zones draw. Preparing, clearing out old zones and reporting follow the drawing. A reload builds
 * and checks a full second set of runners before it touches the live set, so a refusal leaves
 * nothing half changed. Live changes go from the inbox through a list sorted by show time to the
 * zones. When the loop ends, waiting changes are answered and the outputs get a bounded time to
 * flush.
 */
#include "host/show/Show.h"

#include <algorithm>
#include <climits>
#include <chrono>
#include <exception>
#include <utility>

#include "host/show/ShowHosts.h"
#include "host/show/ShowStatus.h"
#include "host/show/StatusBoard.h"
#include "host/util/IgnoreSigpipe.h"
#include "host/util/Text.h"

namespace host::show {
namespace {

using text::Quote;

// A jump of the real-time clock past this many frames is a clock step, not
// frames dropped.
constexpr int64_t kStepSeconds = 10;
constexpr auto kPublishEvery = std::chrono::seconds(1);
constexpr auto kLogEvery = std::chrono::minutes(1);

}  // namespace

// The search works in epoch milliseconds, so the show time is shifted by the epoch on the way in
// and back on the way out. With an epoch of 1000000 and a show time of 500000 it searches from
// 1500000; a restart found at 900000 gives -100000, so the result can be negative early in a show.
int64_t DailyReference(const TimeZone& zone, int64_t epochMs, int restartMinute, int64_t showMs) {
  return LatestDailyInstant(restartMinute, zone, epochMs + showMs) - epochMs;
}

// The initialisers read plan_ and options_ rather than the moved-from parameters, which relies on
// those two members being declared before the others.
Show::Show(ShowPlan plan, ShowOptions options)
    : plan_(std::move(plan)),
      options_(std::move(options)),
      timeZone_(TimeZone::Load(plan_.timezone)),
      clock_(options_.clock != nullptr ? *options_.clock : RealShowClock()),
      grid_(plan_.fps, plan_.epochMs) {
  showMs_ = grid_.ShowMs(grid_.FrameAt(clock_.WallNs()));
  // Both defaults must be in place before the loop below, because each zone's context copies them.
  // Calling an empty std::function would throw, and no log call here tests for one.
  if (!options_.log) options_.log = [](const std::string&) {};
  if (options_.host.empty()) options_.host = MachineName();
  for (const ZonePlan& zone : plan_.zones) {
    if (auto made = MakeZone(zone)) {
      zones_.push_back(std::move(made));
      zones_.back()->Connect();
    } else {
      options_.log("zone " + Quote(zone.name) + ": host " + Quote(options_.host) +
                   " has no share of it; the other hosts render it");
    }
  }
}

Show::~Show() = default;

ZoneContext Show::ContextFor(const ZonePlan& zone) const {
  ZoneContext context;
  context.host = options_.host;
  const int64_t epoch = plan_.epochMs;
  const int minute = plan_.restartMinute;
  const TimeZone tz = timeZone_;
  // Captures copies, not this or plan_: a runner can outlive the plan it was made from. The copies
  // stay right because Reload refuses a new epoch, time zone or restart minute.
  context.reference = [tz, epoch, minute](int64_t showMs) { return DailyReference(tz, epoch, minute, showMs); };
  context.schedule = Schedule(zone.schedule, timeZone_);
  context.restartFadeMs = options_.restartFadeMs;
  if (options_.level) {
    const auto level = options_.level;
    // The zone is copied as well, since an unchanged runner is kept while the plan that held its
    // description is replaced.
    context.level = [level, zone](int64_t wallMs) { return level(zone, wallMs); };
  }
  context.log = options_.log;
  return context;
}

std::unique_ptr<ZoneRunner> Show::MakeZone(const ZonePlan& zone) const {
  if (!Renders(zone, options_.host)) return nullptr;
  return std::make_unique<ZoneRunner>(zone, plan_.folder, ContextFor(zone));
}

// Works in two phases. The try block only reads, builds and checks, so an exception there needs no
// undoing; after it the new runners are matched to the old by name and swapped in. Both ways out
// call Ready to close the Reloading notice.
void Show::Reload(int64_t showMs) {
  if (options_.notify != nullptr) options_.notify->Reloading();
  ShowPlan next;
  std::vector<std::unique_ptr<ZoneRunner>> made;
  try {
    if (!options_.reread) throw std::runtime_error("this show cannot be read again");
    next = options_.reread();
    // The grid and the time zone are built once in the constructor, and kept runners hold their
    // own copies of such values, so a new value here would reach only part of the show.
    if (next.fps != plan_.fps || next.epochMs != plan_.epochMs || next.timezone != plan_.timezone ||
        next.restartMinute != plan_.restartMinute || next.mqtt != plan_.mqtt || next.leader != plan_.leader) {
      throw std::runtime_error(
          "the frame rate, the epoch, the time zone, the restart time, the broker and the leader cannot change "
          "while the show runs; restart it");
    }
    for (const ZonePlan& zone : next.zones) {
      if (auto runner = MakeZone(zone)) made.push_back(std::move(runner));
    }
    for (const auto& zone : made) {
      // A runner equal to the live one of the same name is thrown away below in favour of the live
      // one, so its looks need no check.
      const bool unchanged = std::any_of(zones_.begin(), zones_.end(), [&](const std::unique_ptr<ZoneRunner>& z) {
        return z->plan().name == zone->plan().name && z->SameAs(*zone);
      });
      if (!unchanged) zone->CheckLooks();
    }
  } catch (const std::exception& e) {
    ++report_.refusedReloads;
    options_.log(std::string("reload refused, the show goes on unchanged: ") + e.what());
    if (options_.notify != nullptr) options_.notify->Ready();
    return;
  }
  std::vector<std::unique_ptr<ZoneRunner>> kept;
  unsigned changed = 0;
  unsigned same = 0;
  for (std::unique_ptr<ZoneRunner>& zone : made) {
    // Entries already claimed are null, hence the test of z before its name is read.
    auto old = std::find_if(zones_.begin(), zones_.end(),
                            [&](const std::unique_ptr<ZoneRunner>& z) { return z && z->plan().name == zone->plan().name; });
    if (old != zones_.end() && (*old)->SameAs(*zone)) {
      kept.push_back(std::move(*old));
      ++same;
      continue;
    }
    if (old != zones_.end()) {
      // The old runner is looked at only after the takeover: if it still has outputs it must live
      // on until they are dark, otherwise it is destroyed here. Either way its slot becomes null,
      // so the loop below does not take it for a removed zone.
      zone->TakeOver(**old, showMs, options_.reloadFadeMs);
      if (!(*old)->outputs().empty()) leaving_.push_back(std::move(*old));
      *old = nullptr;
      options_.log("zone " + Quote(zone->plan().name) + ": changed, crossfading to its new look");
    } else {
      options_.log("zone " + Quote(zone->plan().name) + ": added");
    }
    zone->Connect();
    kept.push_back(std::move(zone));
    ++changed;
  }
  for (std::unique_ptr<ZoneRunner>& old : zones_) {
    if (!old) continue;
    options_.log("zone " + Quote(old->plan().name) + ": removed");
    leaving_.push_back(std::move(old));
  }
  const SteadyClock::time_point now = clock_.SteadyNow();
  // Black is used whatever options_.onStop says: that option is for the end of the show, while
  // these zones leave a show that goes on.
  for (std::unique_ptr<ZoneRunner>& zone : leaving_) zone->Finish(send::OnStop::kBlack, now);
  // kept was filled in the order of the new plan, so zones() stays in file order even when zones
  // were reordered.
  zones_ = std::move(kept);
  plan_ = std::move(next);
  ++report_.reloads;
  options_.log("reloaded: " + text::Counted(same, "zone") + " unchanged, " + std::to_string(changed) + " changed or added");
  if (options_.notify != nullptr) options_.notify->Ready();
}

void Show::ApplyChanges(int64_t showMs) {
  for (PostedChange& posted : inbox_.Take()) {
    const auto& at = posted.change.at;
    // The limit itself is still accepted: with 86400000 and a show time of 1000, a stamp of
    // 86401000 passes and 86401001 is refused.
    if (at && *at - showMs > options_.maxAheadMs) {
      ++report_.refusedChanges;
      const std::string why = "it is stamped for show time " + std::to_string(*at) + ", " +
                              text::Number((*at - showMs) / 1000.0) + " s ahead, beyond the limit of " +
                              text::Number(options_.maxAheadMs / 1000.0) + " s";
      options_.log("change refused: " + why);
      if (posted.answer) posted.answer(why);
      continue;
    }
    // Taking the changes empties the inbox at each frame, so its own limit would not stop far-off
    // changes from piling up here.
    if (waiting_.size() >= ShowInbox::kMaxPending) {
      if (posted.answer) posted.answer("too many changes are waiting for their time");
      continue;
    }
    waiting_.push_back(std::move(posted));
  }
  // Unstamped changes sort as INT64_MIN and so come first. The sort must be stable to keep changes
  // with equal times in the order they were posted.
  std::stable_sort(waiting_.begin(), waiting_.end(), [](const PostedChange& a, const PostedChange& b) {
    return a.change.at.value_or(INT64_MIN) < b.change.at.value_or(INT64_MIN);
  });
  std::size_t done = 0;
  for (; done < waiting_.size(); ++done) {
    PostedChange& posted = waiting_[done];
    const auto& at = posted.change.at;
    // The list is sorted, so everything after the first change not yet due is not due either.
    if (at && *at > showMs) break;
    // In milliseconds, and zero for an unstamped change. At 40 frames a second, 24 ms late gives
    // 960 below and passes as on time, while 25 ms gives 1000 and is logged.
    const int64_t late = at ? showMs - *at : 0;
    // A frame's worth of lateness is on time: the change lands on the
    // first frame at or after its time.
    if (at && late * grid_.fps() >= 1000) {
      options_.log("change for show time " + std::to_string(*at) + " came " + text::Number(late / 1000.0) +
                   " s late; applied now");
    }
    std::string refusal;
    bool found = false;
    // An empty zone name addresses all zones here. Each is tried even after one has refused; those
    // that accept keep the change, and the last refusal is the one reported.
    for (const auto& zone : zones_) {
      if (!posted.zone.empty() && zone->plan().name != posted.zone) continue;
      found = true;
      const std::string why = zone->Apply(posted.change, showMs, posted.change.whole ? 0 : options_.changeFadeMs);
      if (!why.empty()) refusal = "zone " + text::Quote(zone->plan().name) + ": " + why;
    }
    // A zone of the show that other hosts render is theirs to change.
    const bool elsewhere = std::any_of(plan_.zones.begin(), plan_.zones.end(),
                                       [&](const ZonePlan& zone) { return zone.name == posted.zone; });
    // The name came from outside (a topic, a request, a state file).
    if (!found && !elsewhere) refusal = "no zone is called " + text::QuoteEscaped(posted.zone, 64);
    // An empty refusal is how the poster learns of success. A named zone that only other hosts
    // render also ends up here and counts as a change.
    if (refusal.empty()) {
      ++report_.changes;
    } else {
      ++report_.refusedChanges;
      options_.log("change refused: " + refusal);
    }
    if (posted.answer) posted.answer(refusal);
  }
  waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(done));
}

void Show::Publish(int64_t frame, SteadyClock::time_point now) {
  const bool publish = options_.board != nullptr && now - lastPublish_ >= kPublishEvery;
  // The quantile is worked out only when the board or the log is about to use it.
  if (publish || now - lastLog_ >= kLogEvery) report_.frameP99Ms = frameTimes_.QuantileMs(0.99);
  if (publish) {
    lastPublish_ = now;
    options_.board->Publish(StatusJson(*this, report_, frame, now));
  }
  if (now - lastLog_ >= kLogEvery) {
    if (lastLog_ != SteadyClock::time_point{}) {
      for (const auto& zone : zones_) options_.log("status: " + StatusLine(*zone));
      options_.log("status: " + std::to_string(report_.frames) + " frames, " + std::to_string(report_.dropped) +
                   " dropped (late), frame time p99 " + text::Number(report_.frameP99Ms) + " ms");
    }
    lastLog_ = now;
  }
}

ShowReport Show::Run(const std::atomic<bool>& stop, std::atomic<bool>& reload) {
  const IgnoreSigpipe ignoreSigpipe;
  const SteadyClock::time_point start = clock_.SteadyNow();
  const bool limited = options_.seconds > 0;
  const auto length = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(options_.seconds));
  const int64_t stepFrames = kStepSeconds * grid_.fps();
  int64_t last = grid_.FrameAt(clock_.WallNs());
  // The first frame can be no earlier than last + 1, so its instances are made before the loop
  // starts.
  for (const auto& zone : zones_) zone->Prepare(grid_.ShowMs(last + 1), options_.aheadMs);
  bool ready = false;
  lastLog_ = start;
  while (!stop.load()) {
    const int64_t wall = clock_.WallNs();
    const SteadyClock::time_point steady = clock_.SteadyNow();
    if (limited && steady - start >= length) break;
    const int64_t next = grid_.FrameAt(wall) + 1;
    // The wait is measured on the real-time clock but slept on the steady one, so a clock step
    // during the sleep does not stretch it. If the next frame is due 15 ms after wall, the sleep
    // ends at steady + 15 ms.
    clock_.SleepUntil(steady + std::chrono::nanoseconds(grid_.DueNs(next) - wall), stop);
    if (stop.load()) break;
    int64_t k = grid_.FrameAt(clock_.WallNs());
    // Woken a hair early: the steady and the real-time clock differ a little.
    if (k == next - 1) k = next;
    // Counts the frames skipped since the last one run: from 99 to 100 is 0, from 99 to 103 is 3
    // dropped. At 40 frames a second a gap of 400 or more, or a negative one, counts as a clock
    // step instead.
    const int64_t gap = k - last - 1;
    if (gap >= 0 && gap < stepFrames) {
      report_.dropped += static_cast<uint64_t>(gap);
    } else {
      ++report_.clockSteps;
      options_.log("the real-time clock stepped by " + text::Number((gap + 1) / static_cast<double>(grid_.fps())) +
                   " s; the show follows it");
    }
    // The flag is cleared before the reload starts, so a request made during it is kept for the
    // next frame. Reloading before ApplyChanges lets changes reach the new zones.
    if (reload.exchange(false)) Reload(grid_.ShowMs(k));
    showMs_ = grid_.ShowMs(k);
    ApplyChanges(grid_.ShowMs(k));
    ZoneTick tick;
    tick.frame = k;
    tick.showMs = grid_.ShowMs(k);
    // Taken from the frame's due time, not the time of waking, so a late wake-up does not alter
    // what the zones are given.
    tick.wallMs = FloorDiv(grid_.DueNs(k), kNsPerMs);
    tick.steady = clock_.SteadyNow();
    for (const auto& zone : zones_) zone->Frame(tick);
    frameTimes_.Add(clock_.SteadyNow() - tick.steady);
    if (options_.between) options_.between(*this, tick);
    last = k;
    ++report_.frames;
    // Between frames: what the next frames need, and the reports.
    for (const auto& zone : zones_) zone->Prepare(grid_.ShowMs(k + 1), options_.aheadMs);
    if (!leaving_.empty()) {
      const SteadyClock::time_point now = clock_.SteadyNow();
      leaving_.erase(std::remove_if(leaving_.begin(), leaving_.end(),
                                    [&](const std::unique_ptr<ZoneRunner>& z) { return z->Flushed(now); }),
                     leaving_.end());
    }
    const SteadyClock::time_point now = clock_.SteadyNow();
    if (options_.notify != nullptr) {
      // Sent once from here, when all zones have started; with no zones the test is true at once
      // and the first frame is enough.
      if (!ready && std::all_of(zones_.begin(), zones_.end(), [](const auto& z) { return z->Started(); })) {
        ready = true;
        options_.notify->Ready();
      }
      options_.notify->Watchdog(now);
    }
    Publish(k, now);
  }
  if (options_.notify != nullptr) options_.notify->Stopping();
  report_.frameP99Ms = frameTimes_.QuantileMs(0.99);
  inbox_.Close();
  for (PostedChange& posted : waiting_) {
    if (posted.answer) posted.answer("the show has stopped");
  }
  waiting_.clear();
  Finish();
  return report_;
}

void Show::Finish() {
  const SteadyClock::time_point deadline = clock_.SteadyNow() + send::kFinishBound;
  for (const auto& zone : zones_) zone->Finish(options_.onStop, clock_.SteadyNow());
  // The caller's stop flag is usually set by now and could cut each sleep short, so the wait gets
  // a flag that stays false.
  const std::atomic<bool> never{false};
  for (;;) {
    const SteadyClock::time_point now = clock_.SteadyNow();
    bool all = true;
    // Flushed is called before all is tested; the other way round, the first unfinished zone would
    // keep the rest from being polled.
    for (const auto& zone : zones_) all = zone->Flushed(now) && all;
    for (const auto& zone : leaving_) all = zone->Flushed(now) && all;
    if (all || now >= deadline) return;
    clock_.SleepUntil(now + std::chrono::milliseconds(2), never);
  }
}

}  // namespace host::show
