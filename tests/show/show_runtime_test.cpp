// A whole show run on a stepped clock: zones on one grid, a playlist with a
// crossfade, a restart mid-playlist, reloads and clock steps, each frame
// compared byte for byte with what the looks give on their own.
#include "host/show/Show.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "host/layout/Layout.h"
#include "host/session/ModeSession.h"
#include "host/session/Plugin.h"
#include "host/session/Settings.h"
#include "host/show/ShowClock.h"
#include "host/show/ShowHosts.h"
#include "host/show/ZoneChangeJson.h"
#include "tests/support/ManualShowClock.h"

namespace {

using host::show::ShowPlan;
using host::show::ZonePlan;

constexpr int64_t kDayMs = 86400000;
constexpr int64_t kDay = 20000;  // show days since the epoch (1970)

struct Recorded {
  uint64_t number;
  uint32_t timeMs;
  double level;
  std::vector<RGB_t> colors;
};

class Recorder final : public host::send::Output {
 public:
  explicit Recorder(std::vector<Recorded>* into) : into_(into) {}
  void Send(const host::send::OutputFrame& frame) override {
    Recorded r{frame.number, frame.timeMs, frame.level, {}};
    for (const pixel& p : *frame.pixels) r.colors.push_back(p.color);
    into_->push_back(std::move(r));
  }
  host::send::OutputStats stats() const override { return {}; }
  std::string Describe() const override { return "recorder"; }

 private:
  std::vector<Recorded>* into_;
};

// The plasma on a small wall, playing two looks: 3 s, then 2 s faded in
// over 1 s; and the test mode on a strip beside it, without a playlist.
ShowPlan TwoZones() {
  ShowPlan plan;
  plan.fps = 10;
  plan.epochMs = 0;
  plan.restartMinute = 0;
  plan.timezone = "UTC";
  ZonePlan wall;
  wall.name = "wall";
  wall.layout = "grid:8x4@50";
  wall.look.plugin = PLASMA_PLUGIN;
  wall.look.settings = {{"Scale", "0.3"}};
  wall.playlist.push_back({{"", "", {{"Color Roll Time", "2"}}}, 3, 0});
  wall.playlist.push_back({{"", "", {{"Color Mode", "Chasers"}}}, 2, 1});
  plan.zones.push_back(wall);
  ZonePlan door;
  door.name = "door";
  door.layout = "strip:5@20";
  door.look.plugin = HOST_TEST_MODE;
  plan.zones.push_back(door);
  return plan;
}

// What a look shows at a show time, made the plain way: a fresh session,
// its settings, a first frame at the reference time, then the frame.
std::vector<RGB_t> LookAlone(const std::string& plugin, const std::string& layout,
                             const host::show::SettingList& settings, int64_t referenceMs, int64_t showMs) {
  host::Plugin library(plugin);
  host::ModeSession session(library.factory(), host::ParseLayout(layout));
  for (const auto& [name, value] : settings) host::ApplySetting(session, name, value);
  session.Enter();
  session.Frame(static_cast<uint32_t>(referenceMs));
  session.Frame(static_cast<uint32_t>(static_cast<uint64_t>(showMs)));
  std::vector<RGB_t> colors;
  for (const pixel& p : session.Pixels()) colors.push_back(p.color);
  session.Exit();
  return colors;
}

std::vector<RGB_t> Mixed(const std::vector<RGB_t>& from, const std::vector<RGB_t>& to, uint32_t w) {
  std::vector<RGB_t> out(from.size());
  const auto mix = [w](uint8_t a, uint8_t b) { return static_cast<uint8_t>((a * (256 - w) + b * w + 128) / 256); };
  for (std::size_t i = 0; i < from.size(); ++i) {
    out[i] = {mix(from[i].r, to[i].r), mix(from[i].g, to[i].g), mix(from[i].b, to[i].b)};
  }
  return out;
}

bool Same(const std::vector<RGB_t>& a, const std::vector<RGB_t>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b) return false;
  }
  return true;
}

struct ShowRun {
  std::vector<Recorded> wall, door;
  host::show::ShowReport report;
  std::vector<std::string> log;
};

// Runs the show from a show time for `frames` frames, as host `host`.
ShowRun RunShow(const ShowPlan& plan, int64_t fromShowMs, int frames,
                const std::function<void(host::show::Show&, int frame, std::atomic<bool>& reload)>& each = {},
                const std::string& host = "") {
  ShowRun run;
  test_support::ManualShowClock clock((plan.epochMs + fromShowMs) * 1000000);
  host::show::ShowOptions options;
  options.host = host;
  options.clock = &clock;
  options.log = [&run](const std::string& line) { run.log.push_back(line); };
  options.reread = [plan] { return plan; };
  host::show::Show show(plan, options);
  for (const auto& zone : show.zones()) {
    zone->AddOutput(std::make_unique<Recorder>(zone->plan().name == "wall" ? &run.wall : &run.door));
  }
  std::atomic<bool> stop{false};
  std::atomic<bool> reload{false};
  int seen = 0;
  clock.onSleep = [&] {
    if (each) each(show, seen, reload);
    if (++seen > frames) stop = true;
  };
  run.report = show.Run(stop, reload);
  return run;
}

// The wall's expected colours at a show time, from the playlist's rule.
std::vector<RGB_t> WallAt(int64_t showMs) {
  const int64_t reference = host::show::FloorDiv(showMs, kDayMs) * kDayMs;
  const host::show::SettingList first = {{"Scale", "0.3"}, {"Color Roll Time", "2"}};
  const host::show::SettingList second = {{"Scale", "0.3"}, {"Color Mode", "Chasers"}};
  const int64_t into = host::show::FloorMod(showMs, 5000);
  if (into < 3000) return LookAlone(PLASMA_PLUGIN, "grid:8x4@50", first, reference, showMs);
  const std::vector<RGB_t> to = LookAlone(PLASMA_PLUGIN, "grid:8x4@50", second, reference, showMs);
  if (into >= 4000) return to;
  const std::vector<RGB_t> from = LookAlone(PLASMA_PLUGIN, "grid:8x4@50", first, reference, showMs);
  return Mixed(from, to, static_cast<uint32_t>((into - 3000) * 256 / 1000));
}

TEST(Show, EveryZoneOnOneGridWithThePlaylistsLooksAndTheirCrossfadeExactly) {
  const int64_t start = kDay * kDayMs + 2050;
  const ShowRun run = RunShow(TwoZones(), start, 40);
  ASSERT_EQ(run.wall.size(), 40u);
  ASSERT_EQ(run.door.size(), 40u);
  EXPECT_EQ(run.report.dropped, 0u);
  EXPECT_EQ(run.report.clockSteps, 0u);
  for (std::size_t i = 0; i < run.wall.size(); ++i) {
    const int64_t showMs = kDay * kDayMs + 2100 + 100 * static_cast<int64_t>(i);
    SCOPED_TRACE("show time " + std::to_string(showMs));
    EXPECT_EQ(run.wall[i].number, i);
    EXPECT_EQ(run.wall[i].timeMs, static_cast<uint32_t>(showMs));
    EXPECT_EQ(run.door[i].timeMs, run.wall[i].timeMs);
    EXPECT_TRUE(Same(run.wall[i].colors, WallAt(showMs)));
    EXPECT_TRUE(Same(run.door[i].colors, LookAlone(HOST_TEST_MODE, "strip:5@20", {}, 0, showMs)));
  }
  // The entries' changes are logged as they happen.
  int changes = 0;
  for (const std::string& line : run.log) changes += line.find("playlist entry") != std::string::npos;
  EXPECT_EQ(changes, 3);  // the first, the second (faded), the first again
}

TEST(Show, AHostStartedLaterOrAgainGivesTheSameFrameForTheSameShowTime) {
  const int64_t start = kDay * kDayMs + 2050;
  const ShowRun first = RunShow(TwoZones(), start, 30);
  // Started again in the middle of the crossfade.
  const ShowRun again = RunShow(TwoZones(), start + 1450, 10);
  ASSERT_EQ(again.wall.size(), 10u);
  for (const Recorded& r : again.wall) {
    const auto same = std::find_if(first.wall.begin(), first.wall.end(),
                                   [&](const Recorded& f) { return f.timeMs == r.timeMs; });
    ASSERT_NE(same, first.wall.end());
    EXPECT_TRUE(Same(same->colors, r.colors)) << "at " << r.timeMs;
  }
}

// The wall split over hosts a and b, each started on its own: every frame
// of a share is that part of the whole wall's frame of the same show time;
// the door, split over nobody, is rendered whole by both; a host with no
// share renders the door alone.
TEST(Show, EachHostRendersItsShareExactlyAsTheWholeZone) {
  const int64_t start = kDay * kDayMs + 2050;
  const ShowRun whole = RunShow(TwoZones(), start, 40);
  ShowPlan split = TwoZones();
  split.zones[0].hosts = {{"a", 0, 12}, {"b", 13, 31}};
  const ShowRun a = RunShow(split, start, 20, {}, "a");
  const ShowRun b = RunShow(split, start + 1450, 20, {}, "b");
  for (const auto& [run, first, last] : {std::make_tuple(&a, 0, 12), std::make_tuple(&b, 13, 31)}) {
    ASSERT_EQ(run->wall.size(), 20u);
    EXPECT_EQ(run->door.size(), 20u);
    for (const Recorded& r : run->wall) {
      const auto same = std::find_if(whole.wall.begin(), whole.wall.end(),
                                     [&](const Recorded& w) { return w.timeMs == r.timeMs; });
      ASSERT_NE(same, whole.wall.end());
      const std::vector<RGB_t> part(same->colors.begin() + first, same->colors.begin() + last + 1);
      EXPECT_TRUE(Same(r.colors, part)) << "at " << r.timeMs << " lights " << first << "-" << last;
    }
  }
  const ShowRun c = RunShow(split, start, 3, {}, "c");
  EXPECT_TRUE(c.wall.empty());
  EXPECT_EQ(c.door.size(), 3u);
  EXPECT_EQ(c.log.front(), "zone \"wall\": host \"c\" has no share of it; the other hosts render it");
}

// Without a host given, the machine's name picks the shares; the leader's
// candidates are the `leader`, then every host named, in the file's order.
TEST(Show, TheMachinesNamePicksItsSharesAndTheHostsAreNamedInOrder) {
  ShowPlan split = TwoZones();
  const std::string me = host::show::MachineName();
  split.zones[0].hosts = {{"other", 0, 3}, {me, 4, 31}};
  test_support::ManualShowClock clock(kDay * kDayMs * 1000000);
  host::show::ShowOptions options;
  options.clock = &clock;
  const host::show::Show show(split, options);
  EXPECT_EQ(show.host(), me);
  ASSERT_EQ(show.zones().size(), 2u);
  EXPECT_EQ(show.zones()[0]->LightCount(), 28u);

  split.leader = "z";
  split.zones[1].outputs = {{}, {}, {}};
  split.zones[1].outputs[0].host = "x";
  split.zones[1].outputs[1].host = "other";
  split.zones[1].outputs[2].host = "y";
  EXPECT_EQ(host::show::HostsOf(split), (std::vector<std::string>{"z", "other", me, "x", "y"}));
  split.leader.clear();
  EXPECT_EQ(host::show::HostsOf(split).front(), "other");
}

// The mode of a share sees the whole zone's bounds: two hidden lights at
// its corners, after the share's own lights, rendered and never sent.
TEST(Show, AShareIsRenderedWithTheZonesCornersAndSentWithout) {
  ShowPlan split = TwoZones();
  split.zones[0].hosts = {{"a", 9, 10}, {"b", 0, 8}, {"c", 11, 31}};
  test_support::ManualShowClock clock(kDay * kDayMs * 1000000);
  host::show::ShowOptions options;
  options.host = "a";
  options.clock = &clock;
  host::show::Show show(split, options);
  const host::show::ZoneRunner& wall = *show.zones()[0];
  ASSERT_EQ(wall.plan().name, "wall");
  EXPECT_EQ(wall.LightCount(), 2u);
  const std::vector<XYZ_t>& points = wall.layout().points;
  const std::vector<XYZ_t> whole = host::ParseLayout("grid:8x4@50").points;
  ASSERT_EQ(points.size(), 4u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(points[i].x, whole[9 + i].x);
    EXPECT_EQ(points[i].y, whole[9 + i].y);
  }
  EXPECT_EQ(points[2].x, 0);
  EXPECT_EQ(points[2].y, 0);
  EXPECT_EQ(points[3].x, 350);
  EXPECT_EQ(points[3].y, 150);
  std::vector<Recorded> sent;
  show.zones()[0]->AddOutput(std::make_unique<Recorder>(&sent));
  std::atomic<bool> stop{false}, reload{false};
  clock.onSleep = [&] { stop = sent.size() >= 2; };
  show.Run(stop, reload);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front().colors.size(), 2u);
}

TEST(Show, AReloadKeepsUnchangedZonesAndCrossfadesChangedOnes) {
  ShowPlan plan = TwoZones();
  ShowPlan changed = plan;
  changed.zones[1].look.settings = {{"Pattern", "Solid"}};
  const int64_t start = kDay * kDayMs + 500;
  host::show::ZoneRunner* wallBefore = nullptr;
  host::show::ZoneRunner* wallAfter = nullptr;
  ShowRun run;
  {
    test_support::ManualShowClock clock((plan.epochMs + start) * 1000000);
    host::show::ShowOptions options;
    options.clock = &clock;
    options.log = [&run](const std::string& line) { run.log.push_back(line); };
    int reads = 0;
    options.reread = [&]() -> ShowPlan {
      if (++reads == 2) throw std::runtime_error("zone \"door\" (zones[1].layout): no such file");
      return changed;
    };
    options.reloadFadeMs = 1000;
    host::show::Show show(plan, options);
    show.zones()[0]->AddOutput(std::make_unique<Recorder>(&run.wall));
    show.zones()[1]->AddOutput(std::make_unique<Recorder>(&run.door));
    wallBefore = show.zones()[0].get();
    std::atomic<bool> stop{false};
    std::atomic<bool> reload{false};
    int seen = 0;
    clock.onSleep = [&] {
      if (seen == 5 || seen == 20) reload = true;
      if (seen == 6) {
        // The changed zone's new runner has no recorder yet: give it one.
        show.zones()[1]->AddOutput(std::make_unique<Recorder>(&run.door));
      }
      if (++seen > 30) stop = true;
    };
    run.report = show.Run(stop, reload);
    wallAfter = show.zones()[0].get();
  }
  EXPECT_EQ(wallBefore, wallAfter);
  EXPECT_EQ(run.report.reloads, 1u);
  EXPECT_EQ(run.report.refusedReloads, 1u);
  EXPECT_EQ(run.report.dropped, 0u);
  // The unchanged zone's frames went on without a gap.
  ASSERT_EQ(run.wall.size(), 30u);
  for (std::size_t i = 0; i < run.wall.size(); ++i) EXPECT_EQ(run.wall[i].number, i);
  // The changed zone faded from its old look to the new over 1 s.
  const int64_t reloadedAt = kDay * kDayMs + 500 + 600;
  for (const Recorded& r : run.door) {
    const int64_t showMs = kDay * kDayMs + (r.timeMs - static_cast<uint32_t>(kDay * kDayMs));
    const auto old = LookAlone(HOST_TEST_MODE, "strip:5@20", {}, 0, showMs);
    const auto now = LookAlone(HOST_TEST_MODE, "strip:5@20", {{"Pattern", "Solid"}}, 0, showMs);
    if (showMs < reloadedAt) {
      EXPECT_TRUE(Same(r.colors, old)) << showMs;
    } else if (showMs >= reloadedAt + 1000) {
      EXPECT_TRUE(Same(r.colors, now)) << showMs;
    } else {
      EXPECT_TRUE(Same(r.colors, Mixed(old, now, static_cast<uint32_t>((showMs - reloadedAt) * 256 / 1000))))
          << showMs;
    }
  }
  bool refused = false;
  for (const std::string& line : run.log) refused |= line.find("reload refused") != std::string::npos;
  EXPECT_TRUE(refused);
}

TEST(Show, AClockStepMovesTheShowTimeWithoutStallOrBurst) {
  const int64_t start = kDay * kDayMs;
  test_support::ManualShowClock* clockSeen = nullptr;
  std::vector<Recorded> wall, door;
  test_support::ManualShowClock clock(start * 1000000);
  clockSeen = &clock;
  host::show::ShowOptions options;
  options.clock = &clock;
  host::show::Show show(TwoZones(), options);
  show.zones()[0]->AddOutput(std::make_unique<Recorder>(&wall));
  std::atomic<bool> stop{false};
  std::atomic<bool> reload{false};
  int seen = 0;
  clock.onSleep = [&] {
    if (seen == 5) clockSeen->StepWall(int64_t{3600} * 1000000000);
    if (seen == 10) clockSeen->StepWall(-int64_t{7200} * 1000000000);
    if (++seen > 15) stop = true;
  };
  const host::show::ShowReport report = show.Run(stop, reload);
  EXPECT_EQ(report.clockSteps, 2u);
  EXPECT_EQ(report.dropped, 0u);
  ASSERT_EQ(wall.size(), 15u);
  EXPECT_EQ(wall[5].timeMs - wall[4].timeMs, 3600000u + 100u);
  EXPECT_EQ(wall[10].timeMs - wall[9].timeMs, static_cast<uint32_t>(-7200000 + 100));
}

}  // namespace

namespace {

TEST(Show, LiveChangesLandOnTheirFrameAndRefusedOnesChangeNothing) {
  const int64_t start = kDay * kDayMs + 100;  // inside the wall's first entry
  std::vector<Recorded> wall, door;
  test_support::ManualShowClock clock(start * 1000000);
  host::show::ShowOptions options;
  options.clock = &clock;
  options.changeFadeMs = 0;
  host::show::Show show(TwoZones(), options);
  show.zones()[0]->AddOutput(std::make_unique<Recorder>(&wall));
  show.zones()[1]->AddOutput(std::make_unique<Recorder>(&door));
  std::atomic<bool> stop{false};
  std::atomic<bool> reload{false};
  std::map<std::string, std::string> answers;
  const auto post = [&](const std::string& label, const std::string& zone, host::show::ZoneChange change) {
    show.inbox().Post({zone, std::move(change), [&, label](const std::string& why) { answers[label] = why; }});
  };
  const int64_t base = kDay * kDayMs + 200;  // the show time of the first frame
  int seen = 0;
  clock.onSleep = [&] {
    if (seen == 1) {
      host::show::ZoneChange dim;
      dim.brightness = 0.5;
      post("dim", "", dim);  // every zone
      host::show::ZoneChange later;
      later.settings = {{"Scale", "0.5"}};
      later.at = base + 500;  // lands on frame 5
      post("later", "wall", later);
      host::show::ZoneChange bad;
      bad.settings = {{"Scale", "0.5"}, {"Full Dark", "9"}};  // the second is out of range: neither applies
      post("bad", "wall", bad);
      host::show::ZoneChange nobody;
      nobody.on = false;
      post("nobody", "attic", nobody);
      host::show::ZoneChange far;
      far.on = false;
      far.at = base + 2 * kDayMs;
      post("far", "door", far);
      host::show::ZoneChange dark;
      dark.brightness = 1.5;
      post("dark", "door", dark);
    }
    if (seen == 7) {
      host::show::ZoneChange off;
      off.on = false;
      post("off", "door", off);
    }
    if (++seen > 10) stop = true;
  };
  const host::show::ShowReport report = show.Run(stop, reload);
  const std::map<std::string, std::string> expected = {
      {"dim", ""},
      {"later", ""},
      {"bad", "zone \"wall\": setting \"Full Dark\" (real, 0 to 2): 9 is out of range"},
      {"nobody", "no zone is called \"attic\""},
      {"far", "it is stamped for show time " + std::to_string(base + 2 * kDayMs) +
                  ", 172800 s ahead, beyond the limit of 86400 s"},
      {"dark", "zone \"door\": brightness 1.5 is out of range: it must be from 0 to 1"},
      {"off", ""},
  };
  EXPECT_EQ(answers, expected);
  EXPECT_EQ(report.changes, 3u);
  EXPECT_EQ(report.refusedChanges, 4u);
  ASSERT_EQ(wall.size(), 10u);
  const host::show::SettingList first = {{"Scale", "0.3"}, {"Color Roll Time", "2"}};
  host::show::SettingList scaled = first;
  scaled.push_back({"Scale", "0.5"});
  for (std::size_t i = 0; i < wall.size(); ++i) {
    const int64_t showMs = base + 100 * static_cast<int64_t>(i);
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_EQ(wall[i].level, i < 1 ? 1.0 : 0.5);
    const auto expected =
        LookAlone(PLASMA_PLUGIN, "grid:8x4@50", i < 5 ? first : scaled, kDay * kDayMs, showMs);
    EXPECT_TRUE(Same(wall[i].colors, expected));
  }
  // Switched off: black at once, then only now and then.
  ASSERT_GE(door.size(), 8u);
  for (const RGB_t& c : door.back().colors) EXPECT_TRUE(c.r == 0 && c.g == 0 && c.b == 0);
  EXPECT_EQ(door.size(), 8u);
}

}  // namespace

namespace {

// Paused, a zone holds its frame (on its outputs too) while the show's time
// goes on; resumed, it goes on from the frame it held; shifted, it shows
// another instant. The other zone is untouched throughout.
TEST(Show, PauseHoldsAZonesTimeResumeGoesOnFromItAndAShiftMovesIt) {
  const int64_t start = kDay * kDayMs + 100;
  std::vector<Recorded> wall, door;
  test_support::ManualShowClock clock(start * 1000000);
  host::show::ShowOptions options;
  options.clock = &clock;
  host::show::Show show(TwoZones(), options);
  show.zones()[0]->AddOutput(std::make_unique<Recorder>(&wall));
  show.zones()[1]->AddOutput(std::make_unique<Recorder>(&door));
  std::atomic<bool> stop{false};
  std::atomic<bool> reload{false};
  std::vector<std::string> answers;
  const auto post = [&](const std::string& zone, host::show::ZoneChange change) {
    show.inbox().Post({zone, std::move(change), [&](const std::string& why) { answers.push_back(why); }});
  };
  int seen = 0;
  clock.onSleep = [&] {
    host::show::ZoneChange change;
    if (seen == 2) change.paused = true;    // from frame 2: held at its time
    if (seen == 5) change.shiftMs = -200;   // from frame 5: held 200 ms earlier
    if (seen == 7) change.paused = false;   // from frame 7: on from the held instant
    if (seen == 9) change.shiftMs = int64_t{8} * 86400000;  // refused: more than a week
    if (!change.empty()) post("door", change);
    if (++seen > 11) stop = true;
  };
  show.Run(stop, reload);
  EXPECT_EQ(answers, (std::vector<std::string>{
                         "", "", "",
                         "zone \"door\": a time shift of 691200 s is out of range: it must be within a week"}));
  const int64_t base = kDay * kDayMs + 200;
  const std::vector<int64_t> doorMs = {0, 100, 200, 200, 200, 0, 0, 0, 100, 200, 300};
  ASSERT_EQ(door.size(), doorMs.size());
  for (std::size_t i = 0; i < door.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const int64_t zoneMs = base + doorMs[i];
    EXPECT_EQ(door[i].timeMs, static_cast<uint32_t>(zoneMs));
    EXPECT_TRUE(Same(door[i].colors, LookAlone(HOST_TEST_MODE, "strip:5@20", {}, 0, zoneMs)));
    EXPECT_EQ(wall[i].timeMs, static_cast<uint32_t>(base + 100 * static_cast<int64_t>(i)));
  }
}

// A host that starts later and takes the retained state of a zone whole
// shows what the host that made the changes shows, frame for frame: the
// entry counted from when it started, the settings on every look.
TEST(Show, AHostThatTakesTheStateWholeJoinsInStep) {
  const int64_t start = kDay * kDayMs + 100;
  host::show::ZoneLive live;
  const ShowRun first = RunShow(TwoZones(), start, 60, [&](host::show::Show& show, int frame, std::atomic<bool>&) {
    if (frame == 2) {
      show.inbox().Post({"wall", host::show::ReadZoneChange(R"({"entry": 1, "settings": {"Scale": "0.5"}})", ""), {}});
    }
    if (frame == 4) show.inbox().Post({"wall", host::show::ReadZoneChange(R"({"brightness": 0.5})", ""), {}});
    live = show.zones()[0]->live();
  });
  ASSERT_EQ(live.entry, 1);
  // Past the jump's crossfade, which a joining host does not show.
  const std::string state = host::show::WriteZoneState(live);
  const ShowRun joined = RunShow(TwoZones(), start + 2500, 30, [&](host::show::Show& show, int frame, std::atomic<bool>&) {
    if (frame == 0) show.inbox().Post({"wall", host::show::ReadZoneState(state, ""), {}});
  });
  ASSERT_EQ(joined.wall.size(), 30u);
  for (const Recorded& r : joined.wall) {
    const auto same = std::find_if(first.wall.begin(), first.wall.end(),
                                   [&](const Recorded& f) { return f.timeMs == r.timeMs; });
    ASSERT_NE(same, first.wall.end());
    EXPECT_TRUE(Same(same->colors, r.colors)) << "at " << r.timeMs;
    EXPECT_EQ(same->level, r.level) << "at " << r.timeMs;
  }
  // It covers the playlist's move past the entry jumped to.
  EXPECT_NE(joined.log.end(), std::find_if(joined.log.begin(), joined.log.end(), [](const std::string& l) {
              return l.find("playlist entry 1 of 2") != std::string::npos;
            }));
}

}  // namespace

namespace {

// A setting that a later change makes the mode stop offering (a colour past
// a smaller count) leaves the zone's state: the zone takes the next change,
// and a host that joins from the state takes it and shows the same, also
// once the mode offers the setting again (at its default then, on both).
TEST(Show, ASettingALaterChangeHidesLeavesTheStateAndTheNextChangeIsTaken) {
  const int64_t start = kDay * kDayMs + 100;
  const char* const changes[] = {R"({"settings": {"Pattern": "Colors", "Count": 5, "Color 5": "#FF8000"}})",
                                 R"({"settings": {"Count": 3}})", R"({"settings": {"Speed": 3}})",
                                 R"({"settings": {"Count": 5}})"};
  std::vector<std::string> answers;
  host::show::ZoneLive live;
  const ShowRun first = RunShow(TwoZones(), start, 30, [&](host::show::Show& show, int frame, std::atomic<bool>&) {
    if (frame >= 1 && frame <= 4) {
      show.inbox().Post({"door", host::show::ReadZoneChange(changes[frame - 1], ""),
                         [&](const std::string& why) { answers.push_back(why); }});
    }
    live = show.zones()[1]->live();
  });
  EXPECT_EQ(answers, (std::vector<std::string>{"", "", "", ""}));
  EXPECT_EQ(live.settings, (host::show::SettingList{{"Pattern", "Colors"}, {"Count", "5"}, {"Speed", "3"}}));
  // Past the last change's crossfade.
  const std::string state = host::show::WriteZoneState(live);
  std::string joinedAnswer = "(none)";
  const ShowRun joined = RunShow(TwoZones(), start + 1600, 10, [&](host::show::Show& show, int frame, std::atomic<bool>&) {
    if (frame == 0) {
      show.inbox().Post({"door", host::show::ReadZoneState(state, ""), [&](const std::string& why) { joinedAnswer = why; }});
    }
  });
  EXPECT_EQ(joinedAnswer, "");
  ASSERT_EQ(joined.door.size(), 10u);
  for (const Recorded& r : joined.door) {
    const auto same = std::find_if(first.door.begin(), first.door.end(),
                                   [&](const Recorded& f) { return f.timeMs == r.timeMs; });
    ASSERT_NE(same, first.door.end());
    EXPECT_TRUE(Same(same->colors, r.colors)) << "at " << r.timeMs;
  }
}

}  // namespace

namespace {

// A setting set live goes on every look of the zone that offers it: a
// playlist entry whose colour mode has no such colour goes without it
// rather than failing to start. A jump to an entry ends the settings set
// live, so a setting in the same change is checked without them.
TEST(Show, ALiveSettingAnEntryDoesNotOfferLeavesThatEntryToStart) {
  ShowPlan plan = TwoZones();
  ZonePlan& door = plan.zones[1];
  door.look.settings = {{"Pattern", "Colors"}};
  door.playlist.push_back({{"", "", {}}, 1, 0});
  door.playlist.push_back({{"", "", {{"Pattern", "Solid"}}}, 1, 0});
  const int64_t start = kDay * kDayMs + 100;
  const char* const changes[] = {R"({"settings": {"Color 1": "#FF0000", "Count": 5}})",
                                 R"({"entry": 0, "settings": {"Color 5": "#FF8000"}})"};
  std::vector<std::string> answers;
  const ShowRun run = RunShow(plan, start, 30, [&](host::show::Show& show, int frame, std::atomic<bool>&) {
    if (frame >= 1 && frame <= 2) {
      show.inbox().Post({"door", host::show::ReadZoneChange(changes[frame - 1], ""),
                         [&](const std::string& why) { answers.push_back(why); }});
    }
  });
  EXPECT_EQ(answers, (std::vector<std::string>{
                         "", "zone \"door\": unknown setting \"Color 5\"; the mode offers: \"Pattern\", \"Color 1\", "
                             "\"Color 2\", \"Color 3\", \"Speed\", \"Count\", \"Mirror\", \"Title\", \"About\", "
                             "\"Reset\", \"Boom\""}));
  for (const std::string& line : run.log) EXPECT_EQ(line.find("could not start"), std::string::npos) << line;
  // Both entries showed: the first with the colour set live, the second solid.
  ASSERT_EQ(run.door.size(), 30u);
  const auto shows = [&](const RGB_t& c) {
    return std::any_of(run.door.begin(), run.door.end(), [&](const Recorded& r) {
      return r.colors[0].r == c.r && r.colors[0].g == c.g && r.colors[0].b == c.b;
    });
  };
  EXPECT_TRUE(shows({255, 0, 0}));
  EXPECT_TRUE(shows({255, 128, 0}));
}

}  // namespace
