/*
 * Turns daily periods in local time into a brightness at any instant, and words the changes for a
 * log. The constructor refuses periods that CheckSchedule finds fault with, and the rest of the
 * class relies on that. LevelAt converts the periods around the local day into intervals of Unix
 * time, keeps them until asked about another day, finds the one that is lit and has LevelIn work
 * out its fades. EdgeBetween and Describe work from the levels LevelAt returns and need no clock.
 */
#include "host/show/Schedule.h"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "host/util/Text.h"

namespace host::show {
namespace {

// Minutes from `from` to `to` around the clock face; 0 when they are equal.
int LengthMinutes(const SchedulePeriod& p) { return (p.toMinute - p.fromMinute + kMinutesPerDay) % kMinutesPerDay; }

std::string SpanText(const SchedulePeriod& p) { return ClockText(p.fromMinute) + " to " + ClockText(p.toMinute); }

// Whether the arcs of two periods on the clock face share a minute.
bool Overlap(const SchedulePeriod& a, const SchedulePeriod& b) {
  // Two arcs overlap when either one starts inside the other. For 23:00 to 01:00 and 00:30 to
  // 02:00, the second starts 90 minutes into an arc of 120, so they overlap. Periods that only
  // touch do not: 23:00 is 330 minutes after 17:30, which is the whole length of 17:30 to 23:00.
  int bAfterA = (b.fromMinute - a.fromMinute + kMinutesPerDay) % kMinutesPerDay;
  int aAfterB = (a.fromMinute - b.fromMinute + kMinutesPerDay) % kMinutesPerDay;
  return bAfterA < LengthMinutes(a) || aAfterB < LengthMinutes(b);
}

// A period whose times make sense, so its length does.
bool HasTimes(const SchedulePeriod& p) {
  return IsMinuteOfDay(p.fromMinute) && IsMinuteOfDay(p.toMinute) && LengthMinutes(p) > 0;
}

void CheckPeriod(const std::vector<SchedulePeriod>& periods, size_t i, std::vector<ScheduleProblem>& out) {
  const SchedulePeriod& p = periods[i];
  if (!IsMinuteOfDay(p.fromMinute)) out.push_back({i, "from", NotMinuteOfDay(p.fromMinute)});
  if (!IsMinuteOfDay(p.toMinute)) out.push_back({i, "to", NotMinuteOfDay(p.toMinute)});
  bool times = IsMinuteOfDay(p.fromMinute) && IsMinuteOfDay(p.toMinute);
  if (times && LengthMinutes(p) == 0) out.push_back({i, "to", "ends when it starts (" + ClockText(p.toMinute) + ")"});
  // Written as a negated range so that NaN, which fails every comparison, is refused too.
  if (!(p.brightness >= 0 && p.brightness <= 1)) {
    out.push_back({i, "brightness", "brightness " + text::Number(p.brightness) + " is outside 0 to 1"});
  }
  if (!(p.fade >= 0 && std::isfinite(p.fade))) {
    out.push_back({i, "fade", "fade " + text::Number(p.fade) + " is not a number of seconds, 0 or more"});
  } else if (HasTimes(p) && p.fade > LengthMinutes(p) * 30.0) {
    // Half of a period in seconds is its minutes times 30: ten minutes allow a fade of up to 300
    // s.
    out.push_back({i, "fade", "fade " + text::Number(p.fade) + " s is longer than half of " + SpanText(p) + " (" +
                                  std::to_string(LengthMinutes(p) * 30) + " s)"});
  }
  if (!HasTimes(p)) return;
  // Comparing with earlier periods only reports each overlapping pair once, at the later period.
  for (size_t j = 0; j < i; ++j) {
    if (HasTimes(periods[j]) && Overlap(periods[j], p)) {
      out.push_back({i, "", SpanText(p) + " overlaps " + SpanText(periods[j])});
    }
  }
}

// Rounded to a tenth of a percent: 0.3333 reads as "33.3 %".
std::string Percent(double brightness) { return text::Number(std::round(brightness * 1000) / 10) + " %"; }

}  // namespace

std::vector<ScheduleProblem> CheckSchedule(const std::vector<SchedulePeriod>& periods) {
  std::vector<ScheduleProblem> problems;
  for (size_t i = 0; i < periods.size(); ++i) CheckPeriod(periods, i, problems);
  return problems;
}

Schedule::Schedule(std::vector<SchedulePeriod> periods, TimeZone zone)
    : periods_(std::move(periods)), zone_(std::move(zone)) {
  // The argument has been moved from by now, so the check reads the member.
  std::vector<ScheduleProblem> problems = CheckSchedule(periods_);
  if (!problems.empty()) {
    throw std::invalid_argument("schedule period " + std::to_string(problems[0].period) + ": " + problems[0].message);
  }
}

// A period skipped whole by a change of clocks starts and ends at the same
// instant; it is left out, so it neither lights nor joins its neighbours.
void Schedule::AddIntervals(int64_t day, std::vector<Interval>& out) const {
  for (size_t i = 0; i < periods_.size(); ++i) {
    const SchedulePeriod& p = periods_[i];
    int64_t start = zone_.FirstInstant(day, p.fromMinute);
    // An end not later than the start on the clock belongs to the next day: 23:00 to 01:00 ends on
    // day + 1.
    int64_t end = zone_.FirstInstant(p.toMinute > p.fromMinute ? day : day + 1, p.toMinute);
    if (end > start) out.push_back({static_cast<int>(i), start, end});
  }
}

ScheduleLevel Schedule::LevelAt(int64_t unixMs) const {
  // A default level is on at brightness 1 with period -1, which is what no periods means.
  if (periods_.empty()) return {};
  // The period lit now began today or, across midnight, yesterday (or, where
  // the clock goes back over midnight, tomorrow); the one before it may have
  // begun the day before that.
  int64_t today = zone_.At(unixMs).day;
  // Held until the return, because the loop and LevelIn read the shared intervals by reference.
  std::lock_guard<std::mutex> lock(day_->mutex);
  std::vector<Interval>& intervals = day_->intervals;
  if (!day_->valid || day_->day != today) {
    intervals.clear();
    for (int64_t day = today - 2; day <= today + 1; ++day) AddIntervals(day, intervals);
    day_->day = today;
    day_->valid = true;
  }
  for (const Interval& lit : intervals) {
    // The end is exclusive, so at the instant where two periods meet the later one is lit.
    if (lit.start <= unixMs && unixMs < lit.end) {
      return {true, LevelIn(lit, intervals, unixMs), lit.period, lit.start};
    }
  }
  return {false, 0, -1, 0};
}

double Schedule::LevelIn(const Interval& lit, const std::vector<Interval>& all, int64_t t) const {
  const SchedulePeriod& p = periods_[lit.period];
  double from = 0;
  bool fadesOut = true;
  for (const Interval& other : all) {
    // Neighbours are recognised by exactly equal instants. Without one before, the fade rises from
    // 0; with one after, this period skips its fade out, because the next fades from this
    // brightness.
    if (other.end == lit.start) from = periods_[other.period].brightness;
    if (other.start == lit.end) fadesOut = false;
  }
  double fadeIn = p.fade * 1000;
  double fadeOut = fadesOut ? fadeIn : 0;
  double length = static_cast<double>(lit.end - lit.start);
  // If a change of clocks leaves 01:30 to 03:00 only 30 minutes long, fades of 45 minutes each are
  // scaled by 30/90 to 15 minutes.
  if (fadeIn + fadeOut > length) {
    double fit = length / (fadeIn + fadeOut);
    fadeIn *= fit;
    fadeOut *= fit;
  }
  double since = static_cast<double>(t - lit.start);
  double until = static_cast<double>(lit.end - t);
  // Going from 1 to 0.4 over 60 s gives 0.7 after 30 s. A fade of 0 never gets to the division,
  // since `since` is not below 0 while the period is lit.
  if (since < fadeIn) return from + (p.brightness - from) * (since / fadeIn);
  if (until < fadeOut) return p.brightness * (until / fadeOut);
  return p.brightness;
}

std::optional<ScheduleEdge> Schedule::EdgeBetween(const ScheduleLevel& before, const ScheduleLevel& now) const {
  // The start is compared as well, so the same period on another day counts as a new showing.
  if (before.period == now.period && before.sinceMs == now.sinceMs) return std::nullopt;
  ScheduleEdge edge;
  if (!Known(now.period)) {
    edge.kind = ScheduleEdge::Kind::kOff;
    // An index that is not one of this schedule's periods is treated as no period, so it is never
    // used to read periods_.
    edge.period = Known(before.period) ? before.period : -1;
    edge.text = Known(before.period) ? "off (" + SpanText(periods_[before.period]) + " ended)" : "off";
    return edge;
  }
  const SchedulePeriod& p = periods_[now.period];
  edge.period = now.period;
  std::string span = " (" + SpanText(p) + ")";
  std::string over = p.fade > 0 ? " over " + text::Number(p.fade) + " s" : "";
  if (!Known(before.period)) {
    edge.kind = ScheduleEdge::Kind::kOn;
    edge.text = Describe(now) + (p.fade > 0 ? ", fading in" + over : "");
    return edge;
  }
  double was = periods_[before.period].brightness;
  edge.kind = ScheduleEdge::Kind::kChange;
  if (p.brightness == was) {
    edge.text = "stays at " + Percent(p.brightness) + span;
  } else {
    edge.text = (p.brightness < was ? "dimmed to " : "brightened to ") + Percent(p.brightness) + span + over;
  }
  return edge;
}

std::string Schedule::Describe(const ScheduleLevel& level) const {
  // This comes before the test of the index, because a schedule without periods also gives -1,
  // which would read as "off".
  if (periods_.empty()) return "always on";
  if (!Known(level.period)) return "off";
  const SchedulePeriod& p = periods_[level.period];
  return "on at " + Percent(p.brightness) + " (" + SpanText(p) + ")";
}

}  // namespace host::show
