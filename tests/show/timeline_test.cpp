#include "host/show/Timeline.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "host/show/Show.h"
#include "host/show/ShowClock.h"

namespace {

using host::show::FrameGrid;
using host::show::InstanceKey;
using host::show::Timeline;

int64_t EveryHundredSeconds(int64_t ms) { return host::show::FloorDiv(ms, 100000) * 100000; }

struct Case {
  int64_t at;
  int entry;
  int64_t entryStart;
  InstanceKey current;
  std::optional<InstanceKey> previous;
  uint32_t weight;
};

void Expect(const Timeline& timeline, const Case& c) {
  const host::show::TimelinePoint p = timeline.At(c.at);
  SCOPED_TRACE("at " + std::to_string(c.at));
  EXPECT_EQ(p.entry, c.entry);
  if (c.entry >= 0) {
    EXPECT_EQ(p.entryStartMs, c.entryStart);
  }
  EXPECT_EQ(p.current, c.current);
  EXPECT_EQ(p.previous.has_value(), c.previous.has_value());
  if (p.previous && c.previous) {
    EXPECT_EQ(*p.previous, *c.previous);
  }
  EXPECT_EQ(p.weight, c.weight);
}

// Entries: look 1 for 10 s, look 2 for 5 s (faded in over 2 s), look 1 for
// 3 s (faded in over 1 s); 18 s in all. Restarts every 100 s, faded over 4.
TEST(Timeline, PlaysEntriesFadesBetweenThemAndStartsAfreshAtEachRestart) {
  const Timeline timeline({{1, 10000, 0}, {2, 5000, 2000}, {1, 3000, 1000}}, EveryHundredSeconds, 4000);
  const std::vector<Case> cases = {
      {0, 0, 0, {1, 0}, std::nullopt, 256},
      {5000, 0, 0, {1, 0}, std::nullopt, 256},
      {10000, 1, 10000, {2, 0}, InstanceKey{1, 0}, 0},
      {11000, 1, 10000, {2, 0}, InstanceKey{1, 0}, 128},
      {11999, 1, 10000, {2, 0}, InstanceKey{1, 0}, 255},
      {12000, 1, 10000, {2, 0}, std::nullopt, 256},
      {15000, 2, 15000, {1, 0}, InstanceKey{2, 0}, 0},
      // The playlist comes round to the same look: no fade into itself.
      {18000, 0, 18000, {1, 0}, std::nullopt, 256},
      // A restart on an entry's start: the entry's own fade, from the look
      // before, counted from the day before.
      {100000, 1, 100000, {2, 100000}, InstanceKey{1, 0}, 0},
      {101000, 1, 100000, {2, 100000}, InstanceKey{1, 0}, 128},
      // A restart inside an entry: a fresh instance of the same look.
      {200000, 0, 198000, {1, 200000}, InstanceKey{1, 100000}, 0},
      {202000, 0, 198000, {1, 200000}, InstanceKey{1, 100000}, 128},
      {204000, 0, 198000, {1, 200000}, std::nullopt, 256},
      // Before the epoch the playlist runs as it would have.
      {-1, 2, -3000, {1, -100000}, std::nullopt, 256},
      {-2500, 2, -3000, {1, -100000}, InstanceKey{2, -100000}, 128},
  };
  for (const Case& c : cases) Expect(timeline, c);
  EXPECT_EQ(timeline.LengthMs(), 18000);
}

TEST(Timeline, WithoutAPlaylistOnlyTheRestartChangesTheInstance) {
  const Timeline none({}, EveryHundredSeconds, 4000);
  Expect(none, {50000, -1, 0, {0, 0}, std::nullopt, 256});
  Expect(none, {100000, -1, 0, {0, 100000}, InstanceKey{0, 0}, 0});
  Expect(none, {103000, -1, 0, {0, 100000}, InstanceKey{0, 0}, 192});
  const Timeline one({{3, 1000, 500}}, EveryHundredSeconds, 4000);
  Expect(one, {1000, 0, 1000, {3, 0}, std::nullopt, 256});
}

TEST(Timeline, RefusesEntriesItCannotPlay) {
  EXPECT_THROW(Timeline({{0, 0, 0}}, EveryHundredSeconds, 0), std::invalid_argument);
  EXPECT_THROW(Timeline({{0, 1000, 1001}}, EveryHundredSeconds, 0), std::invalid_argument);
}

TEST(FrameGrid, FramesShowTimesAndDueInstantsAgree) {
  for (const unsigned fps : {1u, 7u, 40u, 60u, 1000u}) {
    const FrameGrid grid(fps, 946684800000);
    for (const int64_t k : {int64_t{-1000001}, int64_t{-1}, int64_t{0}, int64_t{1}, int64_t{39}, int64_t{40},
                            int64_t{123456789}, int64_t{fps} * 86400 * 365 * 30}) {
      SCOPED_TRACE(std::to_string(fps) + " fps, frame " + std::to_string(k));
      EXPECT_EQ(grid.FrameAt(grid.DueNs(k)), k);
      EXPECT_EQ(grid.FrameAt(grid.DueNs(k) - 1), k - 1);
      EXPECT_EQ(grid.ShowMs(k), host::show::FloorDiv((grid.DueNs(k) - grid.epochMs() * 1000000), 1000000));
    }
  }
  // The mode's time is the show time modulo 2^32, also before the epoch.
  EXPECT_EQ(FrameGrid::ModeTime(-1), 0xFFFFFFFFu);
  EXPECT_EQ(FrameGrid::ModeTime(int64_t{1} << 32), 0u);
}

TEST(DailyReference, IsTheLatestRestartAtOrBeforeTheShowTime) {
  // Epoch at midnight UTC; restarts at 12:00 UTC.
  const int64_t epoch = 946684800000;
  const int64_t noon = 12 * 3600000;
  const host::show::TimeZone utc = host::show::TimeZone::Load("UTC");
  EXPECT_EQ(host::show::DailyReference(utc, epoch, 720, noon), noon);
  EXPECT_EQ(host::show::DailyReference(utc, epoch, 720, noon - 1), noon - 86400000);
  EXPECT_EQ(host::show::DailyReference(utc, epoch, 720, noon + 86400000 - 1), noon);
  EXPECT_EQ(host::show::DailyReference(utc, epoch, 720, -1), noon - 86400000);
  // In Berlin (UTC+1 in January) noon is 11:00 UTC.
  const host::show::TimeZone berlin = host::show::TimeZone::Load("Europe/Berlin");
  EXPECT_EQ(host::show::DailyReference(berlin, epoch, 720, noon), noon - 3600000);
}

}  // namespace
