// The schedule and local time, in fixed zones (Europe/Berlin: CET, UTC+1,
// and CEST, UTC+2 from 2026-03-29 01:00Z to 2026-10-25 01:00Z), so the
// results do not depend on the machine's zone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/show/Schedule.h"
#include "host/show/TimeZone.h"

namespace host::show {
namespace {

// Checks how wall-clock times in a zone become instants and how a schedule turns an instant into a
// light level. Instants are milliseconds since 1970-01-01 00:00 UTC, while times of day are
// minutes from midnight. Expected values are built through the UTC and Berlin helpers below, and
// tables of cases then go through the zone conversion, the latest daily instant, the period
// checks, the levels and the edges between two levels. The last tests compare a long-lived
// schedule, and copies of one used by several threads, with schedules built afresh for each
// instant.
constexpr int64_t kSecond = 1000;
constexpr int64_t kMinute = 60 * kSecond;
constexpr int64_t kHour = 60 * kMinute;

// A default-constructed zone is UTC, so no clock change can touch this conversion. The zone call
// takes whole minutes; seconds are added afterwards as milliseconds.
int64_t Utc(int year, int month, int day, int hour, int minute, int second = 0) {
  return TimeZone().FirstInstant(TimeZone::DayNumber(year, month, day), hour * 60 + minute) + second * kSecond;
}

// Loaded on first use and kept for the whole run. The initialization of a function's static is
// thread-safe, and the reference stays valid for the tests that hold it.
const TimeZone& Berlin() {
  static const TimeZone zone = TimeZone::Load("Europe/Berlin");
  return zone;
}

// A Berlin wall-clock time on a day without a change of clocks.
int64_t Local(int year, int month, int day, int hour, int minute, int second = 0) {
  // The seconds are added as elapsed time after the conversion, so this is the wall-clock time
  // only if no clock change falls within that minute.
  return Berlin().FirstInstant(TimeZone::DayNumber(year, month, day), hour * 60 + minute) + second * kSecond;
}

// Hours and minutes become minutes from midnight: 23:00 to 01:00 is stored as 1380 and 60. An end
// smaller than the start means the period runs past midnight, and an end at midnight is written 0,
// not 1440.
SchedulePeriod Period(int fromH, int fromM, int toH, int toM, double brightness = 1, double fade = 0) {
  return {fromH * 60 + fromM, toH * 60 + toM, brightness, fade};
}

// The evening: on at 17:30, dimmed to 40 % from 23:00, off at 01:00.
std::vector<SchedulePeriod> Evening() { return {Period(17, 30, 23, 0, 1, 30), Period(23, 0, 1, 0, 0.4, 60)}; }

TEST(TimeZone, ConvertsBothWaysAcrossTheChangesOfClocks) {
  // A literal, because the other expected values come from the same conversion code and a shared
  // error would cancel out. Day 20541 times 86400 s plus 3600 s is 1774746000 s.
  EXPECT_EQ(Utc(2026, 3, 29, 1, 0), 1774746000000);  // anchors the helper
  struct Case {
    int64_t instant;
    int64_t day;
    int64_t msOfDay;
    int offset;
  };
  int64_t march29 = TimeZone::DayNumber(2026, 3, 29);
  int64_t october25 = TimeZone::DayNumber(2026, 10, 25);
  // The pairs sit on both sides of a change. In spring the last millisecond, 01:59:59.999, is
  // followed by 03:00. In autumn the local time falls back from 02:59:59 to 02:00 while the
  // instant moves on, so only the offset tells the two showings apart. The last case crosses into
  // a new year locally while UTC is still in the old one.
  const Case cases[] = {
      {Utc(2026, 3, 29, 0, 59, 59) + 999, march29, (1 * 3600 + 59 * 60 + 59) * kSecond + 999, 3600},
      {Utc(2026, 3, 29, 1, 0), march29, 3 * kHour, 7200},
      {Utc(2026, 10, 24, 23, 30), october25, 1 * kHour + 30 * kMinute, 7200},
      {Utc(2026, 10, 25, 0, 59, 59), october25, 2 * kHour + 59 * kMinute + 59 * kSecond, 7200},
      {Utc(2026, 10, 25, 1, 0), october25, 2 * kHour, 3600},
      {Utc(2026, 12, 31, 23, 0), TimeZone::DayNumber(2027, 1, 1), 0, 3600},
  };
  for (const Case& c : cases) {
    LocalTime local = Berlin().At(c.instant);
    EXPECT_EQ(local.day, c.day) << c.instant;
    EXPECT_EQ(local.msOfDay, c.msOfDay) << c.instant;
    EXPECT_EQ(local.utcOffsetSeconds, c.offset) << c.instant;
  }
  EXPECT_EQ(TimeZone::DayNumber(1970, 1, 1), 0);
  // Instants before 1970 must round down, not towards zero: one millisecond before the epoch is
  // the last millisecond of day -1, not a negative time on day 0.
  EXPECT_EQ(TimeZone().At(-1).day, -1);
  EXPECT_EQ(TimeZone().At(-1).msOfDay, kMsPerDay - 1);
}

TEST(TimeZone, FirstInstantTakesTheJumpForASkippedTimeAndTheFirstOfARepeatedOne) {
  struct Case {
    int year, month, day, minute;
    int64_t expected;
  };
  // On 29 March 02:00, 02:30 and 03:00 all give 01:00Z, so different minutes can share one instant
  // and a period between them can have no length. On 25 October 02:30 gives 00:30Z, its showing at
  // UTC+2, not 01:30Z.
  const Case cases[] = {
      {2026, 6, 15, 12 * 60, Utc(2026, 6, 15, 10, 0)},
      {2026, 3, 29, 1 * 60 + 59, Utc(2026, 3, 29, 0, 59)},
      {2026, 3, 29, 2 * 60 + 0, Utc(2026, 3, 29, 1, 0)},   // skipped: the jump
      {2026, 3, 29, 2 * 60 + 30, Utc(2026, 3, 29, 1, 0)},  // skipped: the jump
      {2026, 3, 29, 3 * 60 + 0, Utc(2026, 3, 29, 1, 0)},
      {2026, 10, 25, 2 * 60 + 0, Utc(2026, 10, 25, 0, 0)},   // twice: the first
      {2026, 10, 25, 2 * 60 + 30, Utc(2026, 10, 25, 0, 30)},  // twice: the first
      {2026, 10, 25, 3 * 60 + 0, Utc(2026, 10, 25, 2, 0)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Berlin().FirstInstant(TimeZone::DayNumber(c.year, c.month, c.day), c.minute), c.expected)
        << c.month << "/" << c.day << " minute " << c.minute;
  }
}

TEST(TimeZone, RefusesUnknownNamesAndNamesThatAreFiles) {
  // Besides misspellings, the list holds forms that a file lookup might resolve: parent
  // directories, absolute paths, a file prefix, doubled or trailing slashes and a dot segment. The
  // error quotes the name as given, including the leading space.
  for (std::string name : {"Europe/Berln", "Mars/Olympus", "../../../etc/localtime", "/etc/localtime",
                           "file:/etc/localtime", "Europe//Berlin", "Europe/Berlin/", " UTC", "Europe/./Berlin"}) {
    try {
      TimeZone::Load(name);
      ADD_FAILURE() << name << " loaded";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), "unknown time zone \"" + name + "\"");
    }
  }
  EXPECT_EQ(TimeZone::Load("UTC").At(0).utcOffsetSeconds, 0);
  EXPECT_EQ(TimeZone::Load("America/New_York").At(Utc(2026, 1, 1, 12, 0)).utcOffsetSeconds, -5 * 3600);
  // The Etc names carry the inverted POSIX sign: GMT-14 is 14 hours ahead of UTC, so the offset is
  // positive.
  EXPECT_EQ(TimeZone::Load("Etc/GMT-14").At(0).utcOffsetSeconds, 14 * 3600);
}

// The only test that touches TZ, restored before it ends; nothing else in
// this program reads it.
TEST(TimeZone, AnEmptyNameIsTheMachinesZoneOrUtcWithoutOne) {
  const char* saved = std::getenv("TZ");
  // Copied at once, because a later setenv may invalidate the pointer getenv returned. The pointer
  // itself is kept only to tell an unset variable from one set to an empty string.
  std::string savedValue = saved ? saved : "";
  setenv("TZ", "Europe/Berlin", 1);
  int berlinOffset = TimeZone::Load("").At(Utc(2026, 6, 15, 12, 0)).utcOffsetSeconds;
  // Names a zone file that does not exist. The load must still return a zone, and its June offset
  // of 0 cannot be confused with the 7200 from the setting before.
  setenv("TZ", ":/nonexistent/zone", 1);
  int missingOffset = TimeZone::Load("").At(Utc(2026, 6, 15, 12, 0)).utcOffsetSeconds;
  // Restored before the results are checked. An unset variable has to be removed again, since
  // setting it to an empty string would be a different state.
  if (saved) {
    setenv("TZ", savedValue.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  EXPECT_EQ(berlinOffset, 7200);
  EXPECT_EQ(missingOffset, 0);
}

TEST(LatestDailyInstant, IsTheLatestShowingAtOrBeforeNow) {
  struct Case {
    const char* what;
    int minute;
    int64_t now;
    int64_t expected;
  };
  // The answer must compare instants, not clock readings. At 01:00Z on 25 October the clock shows
  // 02:00, before 02:30, yet 02:30 already showed at 00:30Z, so that is the answer. At 00:59:59Z
  // on 29 March the jump standing in for 02:30 is still a second away, so the answer is the day
  // before, 01:30Z.
  const Case cases[] = {
      {"after today's noon", 12 * 60, Local(2026, 6, 15, 12, 0, 1), Local(2026, 6, 15, 12, 0)},
      {"at noon itself", 12 * 60, Local(2026, 6, 15, 12, 0), Local(2026, 6, 15, 12, 0)},
      {"before noon: yesterday's", 12 * 60, Local(2026, 6, 15, 11, 59, 59), Local(2026, 6, 14, 12, 0)},
      {"midnight", 0, Local(2026, 6, 15, 0, 0), Local(2026, 6, 15, 0, 0)},
      {"noon after the spring change: 23 h later", 12 * 60, Utc(2026, 3, 29, 10, 0), Utc(2026, 3, 29, 10, 0)},
      {"noon the day before it", 12 * 60, Utc(2026, 3, 29, 9, 59), Utc(2026, 3, 28, 11, 0)},
      {"02:30 skipped: the jump", 150, Utc(2026, 3, 29, 5, 0), Utc(2026, 3, 29, 1, 0)},
      {"02:30 skipped, just before the jump", 150, Utc(2026, 3, 29, 0, 59, 59), Utc(2026, 3, 28, 1, 30)},
      {"02:30 twice: the first", 150, Utc(2026, 10, 25, 5, 0), Utc(2026, 10, 25, 0, 30)},
      {"02:30 twice, during the second", 150, Utc(2026, 10, 25, 1, 30), Utc(2026, 10, 25, 0, 30)},
      {"02:30 twice, between the two", 150, Utc(2026, 10, 25, 1, 0), Utc(2026, 10, 25, 0, 30)},
      {"noon after the autumn change: 25 h later", 12 * 60, Utc(2026, 10, 25, 11, 0), Utc(2026, 10, 25, 11, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(LatestDailyInstant(c.minute, Berlin(), c.now), c.expected) << c.what;
  // One minute before noon on the day of the autumn change, the latest noon is still 24 October,
  // 10:00Z. The next comes at 11:00Z a day later, 25 hours on, so adding or subtracting a fixed 24
  // hours would miss it.
  EXPECT_EQ(Utc(2026, 10, 25, 11, 0) - LatestDailyInstant(12 * 60, Berlin(), Utc(2026, 10, 25, 10, 59)), 25 * kHour);

  // The nearest values outside the valid 0 to 1439. Midnight at the end of a day is minute 0, so
  // 1440 is refused rather than wrapped.
  for (int minute : {-1, 1440}) {
    try {
      LatestDailyInstant(minute, Berlin(), 0);
      ADD_FAILURE() << minute;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), "minute " + std::to_string(minute) + " is not a time of day (00:00 to 23:59)");
    }
  }
}

TEST(CheckSchedule, NamesEachPeriodThatCannotRun) {
  // Comparisons with NaN are false, so a check that asks whether a value lies below 0 or above 1
  // would let it pass. It has to be refused for the brightness and the fade alike.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<SchedulePeriod> periods;
    std::vector<ScheduleProblem> expected;
  };
  // An expected problem holds the period's place in the list, the key at fault and the text; the
  // key is empty when the period as a whole is at fault. Overlaps are put on the later entry in
  // the list, even where it starts earlier in the day, as 17:00 does against 17:30. A fade may be
  // exactly half its period, 3600 s of two hours, but 900.5 s exceeds half of 30 minutes. Invalid
  // times yield their own two problems and no further one about length or overlap.
  const Case cases[] = {
      {"the evening", Evening(), {}},
      {"across midnight, fade half of it", {Period(23, 0, 1, 0, 1, 3600)}, {}},
      {"a whole day in two", {Period(0, 0, 12, 0), Period(12, 0, 0, 0, 0)}, {}},
      {"zero length", {Period(17, 30, 17, 30)}, {{0, "to", "ends when it starts (17:30)"}}},
      {"overlap",
       {Period(17, 30, 23, 0), Period(17, 0, 18, 0)},
       {{1, "", "17:00 to 18:00 overlaps 17:30 to 23:00"}}},
      {"overlap across midnight",
       {Period(22, 0, 2, 0), Period(1, 0, 3, 0), Period(21, 0, 21, 30)},
       {{1, "", "01:00 to 03:00 overlaps 22:00 to 02:00"}}},
      {"inside another", {Period(0, 0, 23, 59), Period(12, 0, 12, 1)}, {{1, "", "12:00 to 12:01 overlaps 00:00 to 23:59"}}},
      {"fade too long",
       {Period(17, 30, 18, 0, 1, 900.5)},
       {{0, "fade", "fade 900.5 s is longer than half of 17:30 to 18:00 (900 s)"}}},
      {"fade negative", {Period(17, 30, 18, 0, 1, -1)}, {{0, "fade", "fade -1 is not a number of seconds, 0 or more"}}},
      {"fade not a number", {Period(17, 30, 18, 0, 1, nan)}, {{0, "fade", "fade nan is not a number of seconds, 0 or more"}}},
      {"brightness", {Period(17, 30, 18, 0, 1.5)}, {{0, "brightness", "brightness 1.5 is outside 0 to 1"}}},
      {"brightness not a number", {Period(17, 30, 18, 0, nan)}, {{0, "brightness", "brightness nan is outside 0 to 1"}}},
      {"times",
       {{-1, 1440, 1, 0}},
       {{0, "from", "minute -1 is not a time of day (00:00 to 23:59)"},
        {0, "to", "minute 1440 is not a time of day (00:00 to 23:59)"}}},
  };
  for (const Case& c : cases) {
    std::vector<ScheduleProblem> got = CheckSchedule(c.periods);
    // Ends the test on a different count, because the loop below indexes the expected list by the
    // positions of the actual one.
    ASSERT_EQ(got.size(), c.expected.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].period, c.expected[i].period) << c.what;
      EXPECT_EQ(got[i].key, c.expected[i].key) << c.what;
      EXPECT_EQ(got[i].message, c.expected[i].message) << c.what;
    }
  }
  try {
    // The constructor runs the same checks and throws, putting the period's place in the list,
    // counted from 0, before the message.
    Schedule({Period(17, 30, 23, 0), Period(17, 0, 18, 0)}, Berlin());
    ADD_FAILURE() << "an overlap was accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()), "schedule period 1: 17:00 to 18:00 overlaps 17:30 to 23:00");
  }
}

// The period is an index into the list the schedule was built from, or -1 when none is running.
// The brightness is the level after fading, not the period's own setting.
struct LevelCase {
  const char* what;
  int64_t instant;
  bool on;
  double brightness;
  int period;
};

// Brightness is compared within a few units in the last place, because fades are computed in
// floating point. The case's name is attached to failures, as the line number alone would not tell
// which row failed.
void ExpectLevels(const Schedule& schedule, const std::vector<LevelCase>& cases) {
  for (const LevelCase& c : cases) {
    ScheduleLevel level = schedule.LevelAt(c.instant);
    EXPECT_EQ(level.on, c.on) << c.what;
    EXPECT_DOUBLE_EQ(level.brightness, c.brightness) << c.what;
    EXPECT_EQ(level.period, c.period) << c.what;
  }
}

TEST(Schedule, FadesInsideThePeriodAndJoinsAdjacentOnesWithoutBlack) {
  Schedule schedule(Evening(), Berlin());
  // A period includes its start and excludes its end. At 23:00 the second one takes over at level
  // 1 and moves to 0.4 over 60 s, so 30 s later it stands at 0.7. Nothing follows 01:00, so it
  // fades out in its last 60 s: at 00:59:30 half of 0.4 is left, 0.2.
  ExpectLevels(schedule, {
                             {"before", Local(2026, 6, 15, 17, 29, 59), false, 0, -1},
                             {"on, from black", Local(2026, 6, 15, 17, 30), true, 0, 0},
                             {"half faded in", Local(2026, 6, 15, 17, 30, 15), true, 0.5, 0},
                             {"faded in", Local(2026, 6, 15, 17, 30, 30), true, 1, 0},
                             {"no fade out before the next", Local(2026, 6, 15, 22, 59, 59), true, 1, 0},
                             {"the next starts at the first's", Local(2026, 6, 15, 23, 0), true, 1, 1},
                             {"half way to 40 %", Local(2026, 6, 15, 23, 0, 30), true, 0.7, 1},
                             {"at 40 %", Local(2026, 6, 15, 23, 1), true, 0.4, 1},
                             {"past midnight", Local(2026, 6, 16, 0, 30), true, 0.4, 1},
                             {"fading out", Local(2026, 6, 16, 0, 59), true, 0.4, 1},
                             {"half faded out", Local(2026, 6, 16, 0, 59, 30), true, 0.2, 1},
                             {"off", Local(2026, 6, 16, 1, 0), false, 0, -1},
                             {"morning", Local(2026, 6, 16, 9, 0), false, 0, -1},
                         });
  // A period on its own fades out at its end, and one that begins where
  // another ends brightens from the first's level.
  Schedule alone({Period(17, 30, 22, 0, 0.8, 30), Period(6, 0, 7, 0, 0.5, 60), Period(7, 0, 8, 0, 1, 60)}, Berlin());
  // With 15 s of a 30 s fade left, 0.8 becomes 0.4; with 1 ms left it is 0.8 / 30000, not yet
  // zero. At 07:00:30 the level is half way from 0.5 to 1, so 0.75. The periods are not listed in
  // order of time, and the reported index stays the place in the list.
  ExpectLevels(alone, {
                          {"full", Local(2026, 6, 15, 21, 59, 30), true, 0.8, 0},
                          {"half faded out", Local(2026, 6, 15, 21, 59, 45), true, 0.4, 0},
                          {"last millisecond", Local(2026, 6, 15, 21, 59, 59) + 999, true, 0.8 / 30000, 0},
                          {"off at the end", Local(2026, 6, 15, 22, 0), false, 0, -1},
                          {"brightening", Local(2026, 6, 15, 7, 0, 30), true, 0.75, 2},
                      });
  // The start is that of the period, on the previous calendar day here, not midnight or the end of
  // the fade.
  EXPECT_EQ(schedule.LevelAt(Local(2026, 6, 16, 0, 30)).sinceMs, Local(2026, 6, 15, 23, 0));
}

TEST(Schedule, SpringForwardShortensAndSkipsPeriods) {
  // 02:00 CET becomes 03:00 CEST at 01:00Z.
  Schedule schedule({Period(1, 30, 3, 30, 1, 0), Period(4, 0, 6, 0, 1, 3600)}, Berlin());
  // 01:30 is 00:30Z and 03:30 is 01:30Z, so the two-hour period lasts one hour that night. The
  // later period lies after the jump and keeps its two hours; its two one-hour fades meet at
  // 05:00, where it is at full for an instant.
  ExpectLevels(schedule, {
                             {"before 01:30", Utc(2026, 3, 29, 0, 29, 59), false, 0, -1},
                             {"01:30 CET", Utc(2026, 3, 29, 0, 30), true, 1, 0},
                             {"01:59:59 CET", Utc(2026, 3, 29, 0, 59, 59), true, 1, 0},
                             {"03:00 CEST", Utc(2026, 3, 29, 1, 0), true, 1, 0},
                             {"03:30 CEST: an hour after 01:30", Utc(2026, 3, 29, 1, 30), false, 0, -1},
                             {"an ordinary night: two hours", Local(2026, 3, 28, 3, 29), true, 1, 0},
                             {"a full fade on a full period", Local(2026, 3, 29, 5, 0), true, 1, 1},
                         });
  // 02:10 to 02:50 never showed that night; it did the night before. Its
  // neighbours, skipped with it, join each other over the gap.
  Schedule skipped({Period(2, 10, 2, 50, 0.5), Period(1, 0, 2, 10, 1), Period(2, 50, 4, 0, 0.2, 60)}, Berlin());
  // Both ends of the middle period fall on 01:00Z, which leaves it empty. Stepping a second at a
  // time from 01:00 CET to 05:00 CEST makes sure that not even a single frame shows it.
  for (int64_t t = Utc(2026, 3, 29, 0, 0); t < Utc(2026, 3, 29, 3, 0); t += kSecond) {
    ASSERT_NE(skipped.LevelAt(t).period, 0) << t;
  }
  // The neighbours meet at 01:00Z, so the last period fades from the level 1 before it and not
  // from black: 30 s into its 60 s, 1 towards 0.2 gives 0.6.
  ExpectLevels(skipped, {
                            {"the night before", Local(2026, 3, 28, 2, 30), true, 0.5, 0},
                            {"01:59 CET", Utc(2026, 3, 29, 0, 59), true, 1, 1},
                            {"03:00 CEST: from 1 towards 0.2", Utc(2026, 3, 29, 1, 0, 30), true, 0.6, 2},
                        });

  // Fades that no longer fit shrink in proportion: one hour, two fades of an hour.
  Schedule tight({Period(1, 30, 3, 30, 1, 3600)}, Berlin());
  // Two fades of 3600 s do not fit into 3600 s, so each shrinks to 1800 s. A quarter of an hour in
  // gives 0.5 and the middle reaches 1. On an ordinary night the full fade applies, and the same
  // 0.5 comes only after 30 minutes.
  ExpectLevels(tight, {
                          {"a quarter into the short night", Utc(2026, 3, 29, 0, 45), true, 0.5, 0},
                          {"the middle", Utc(2026, 3, 29, 1, 0), true, 1, 0},
                          {"fading out", Utc(2026, 3, 29, 1, 15), true, 0.5, 0},
                          {"an ordinary night", Local(2026, 3, 28, 2, 0), true, 0.5, 0},
                      });
}

TEST(Schedule, FallBackLightsARepeatedTimeOnlyAtItsFirstShowing) {
  // 03:00 CEST becomes 02:00 CET at 01:00Z; 02:00 to 03:00 shows twice.
  Schedule once({Period(1, 30, 2, 30)}, Berlin());
  // The period runs from 23:30Z to 00:30Z. At 01:15Z the clock again shows a time between 01:30
  // and 02:30, but the period has already ended, so comparing clock readings would light it twice.
  ExpectLevels(once, {
                         {"01:30 CEST", Utc(2026, 10, 24, 23, 30), true, 1, 0},
                         {"02:29 CEST", Utc(2026, 10, 25, 0, 29), true, 1, 0},
                         {"02:30 CEST", Utc(2026, 10, 25, 0, 30), false, 0, -1},
                         {"02:15 CET, the second showing", Utc(2026, 10, 25, 1, 15), false, 0, -1},
                     });
  Schedule through({Period(2, 30, 5, 0), Period(17, 0, 1, 0)}, Berlin());
  // Here the period starts at the first 02:30, 00:30Z, and ends at 04:00Z, three and a half hours
  // later. At 01:15Z the clock reads 02:15, before the start, and the lights must stay on.
  ExpectLevels(through, {
                            {"02:30 CEST", Utc(2026, 10, 25, 0, 30), true, 1, 0},
                            {"02:15 CET: still lit", Utc(2026, 10, 25, 1, 15), true, 1, 0},
                            {"04:59 CET", Utc(2026, 10, 25, 3, 59), true, 1, 0},
                            {"05:00 CET", Utc(2026, 10, 25, 4, 0), false, 0, -1},
                        });
  EXPECT_EQ(through.LevelAt(Utc(2026, 10, 25, 3, 59)).sinceMs, Utc(2026, 10, 25, 0, 30));

  // One on and one off edge for the period, however the clock runs.
  std::vector<std::string> edges;
  // The walk begins at 22:00 local time, while the schedule is off, so the on edge is found by
  // comparison like the off edge.
  ScheduleLevel before = once.LevelAt(Utc(2026, 10, 24, 20, 0));
  for (int64_t t = Utc(2026, 10, 24, 20, 0); t < Utc(2026, 10, 25, 6, 0); t += kSecond) {
    ScheduleLevel now = once.LevelAt(t);
    if (auto edge = once.EdgeBetween(before, now)) edges.push_back(edge->text);
    before = now;
  }
  EXPECT_EQ(edges, (std::vector<std::string>{"on at 100 % (01:30 to 02:30)", "off (01:30 to 02:30 ended)"}));
}

TEST(Schedule, EdgesAreLoggedOncePerPeriodChange) {
  Schedule schedule(Evening(), Berlin());
  struct Edge {
    int64_t at;
    ScheduleEdge::Kind kind;
    int period;
    std::string text;
  };
  std::vector<Edge> edges;
  // A frame a second through a day: no edge inside a fade, one at each end.
  ScheduleLevel before = schedule.LevelAt(Local(2026, 6, 15, 12, 0));
  // Each level is compared with the one a second before, as a frame loop would. Brightness alone
  // makes no edge, so the fades at 17:30, 23:00 and 01:00 add none of their own.
  for (int64_t t = Local(2026, 6, 15, 12, 0); t < Local(2026, 6, 16, 12, 0); t += kSecond) {
    ScheduleLevel now = schedule.LevelAt(t);
    if (auto edge = schedule.EdgeBetween(before, now)) edges.push_back({t, edge->kind, edge->period, edge->text});
    before = now;
  }
  ASSERT_EQ(edges.size(), 3u);
  EXPECT_EQ(edges[0].at, Local(2026, 6, 15, 17, 30));
  EXPECT_EQ(edges[0].kind, ScheduleEdge::Kind::kOn);
  EXPECT_EQ(edges[0].text, "on at 100 % (17:30 to 23:00), fading in over 30 s");
  EXPECT_EQ(edges[1].at, Local(2026, 6, 15, 23, 0));
  EXPECT_EQ(edges[1].kind, ScheduleEdge::Kind::kChange);
  EXPECT_EQ(edges[1].period, 1);
  EXPECT_EQ(edges[1].text, "dimmed to 40 % (23:00 to 01:00) over 60 s");
  EXPECT_EQ(edges[2].at, Local(2026, 6, 16, 1, 0));
  EXPECT_EQ(edges[2].kind, ScheduleEdge::Kind::kOff);
  // The new level has period -1, so an off edge carries the period that ended.
  EXPECT_EQ(edges[2].period, 1);
  EXPECT_EQ(edges[2].text, "off (23:00 to 01:00 ended)");

  // The three periods touch, and their levels and fades pick the wording: from 0.333 to 1 is
  // "brightened" with its 5 s, from 1 to 1 is "stays at" with no duration. The fraction also
  // checks that a percentage keeps its decimal.
  Schedule up({Period(6, 0, 7, 0, 0.333), Period(7, 0, 8, 0, 1, 5), Period(8, 0, 9, 0, 1)}, Berlin());
  ScheduleLevel six = up.LevelAt(Local(2026, 6, 15, 6, 30));
  ScheduleLevel seven = up.LevelAt(Local(2026, 6, 15, 7, 30));
  ScheduleLevel eight = up.LevelAt(Local(2026, 6, 15, 8, 30));
  EXPECT_EQ(up.EdgeBetween(six, seven)->text, "brightened to 100 % (07:00 to 08:00) over 5 s");
  EXPECT_EQ(up.EdgeBetween(seven, eight)->text, "stays at 100 % (08:00 to 09:00)");
  EXPECT_EQ(up.EdgeBetween(ScheduleLevel{false, 0, -1, 0}, six)->text, "on at 33.3 % (06:00 to 07:00)");
  EXPECT_EQ(up.Describe(six), "on at 33.3 % (06:00 to 07:00)");
  EXPECT_EQ(up.Describe(up.LevelAt(Local(2026, 6, 15, 12, 0))), "off");
  // The same period a day later is a new edge, as after a frame gap.
  ScheduleLevel nextSix = up.LevelAt(Local(2026, 6, 16, 6, 30));
  // The two levels agree in state, brightness and period and differ only in their start instant,
  // so that must count in the comparison.
  EXPECT_EQ(up.EdgeBetween(six, nextSix)->text, "stays at 33.3 % (06:00 to 07:00)");
  // A level from another schedule (a reload) names no period of this one.
  ScheduleLevel stale{true, 1, 7, 1};
  EXPECT_EQ(up.EdgeBetween(stale, six)->kind, ScheduleEdge::Kind::kOn);
  EXPECT_EQ(up.EdgeBetween(six, stale)->text, "off (06:00 to 07:00 ended)");
  EXPECT_EQ(up.EdgeBetween(stale, ScheduleLevel{false, 0, -1, 0})->text, "off");
}

// The show clock is the machine's; a clock set to nonsense gets an answer,
// not a crash.
TEST(Schedule, AnswersAtTheEndsOfTime) {
  Schedule schedule(Evening(), Berlin());
  // At the smallest instant the only answer at or before it is that instant itself, so stepping
  // back a day must not overflow. The zone offset added at the largest instant has the same limit.
  for (int64_t t : {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), int64_t{0}}) {
    ScheduleLevel level = schedule.LevelAt(t);
    EXPECT_TRUE(level.brightness >= 0 && level.brightness <= 1) << t;
    EXPECT_LE(LatestDailyInstant(12 * 60, Berlin(), t), t);
    EXPECT_LT(Berlin().At(t).msOfDay, kMsPerDay);
  }
}

TEST(Schedule, WithoutPeriodsIsAlwaysOnAtFull) {
  // A default schedule and one given an empty list must behave alike. Both report period -1 while
  // on, so -1 does not mean off, and moving between instants makes no edge.
  for (const Schedule& schedule : {Schedule(), Schedule({}, Berlin())}) {
    for (int64_t t : {int64_t{0}, Utc(2026, 3, 29, 1, 0), Utc(2026, 10, 25, 1, 30)}) {
      ScheduleLevel level = schedule.LevelAt(t);
      EXPECT_TRUE(level.on);
      EXPECT_EQ(level.brightness, 1);
      EXPECT_EQ(level.period, -1);
      EXPECT_FALSE(schedule.EdgeBetween(schedule.LevelAt(0), level));
    }
    EXPECT_EQ(schedule.Describe(schedule.LevelAt(0)), "always on");
  }
}

bool SameLevel(const ScheduleLevel& a, const ScheduleLevel& b) {
  // Brightness is compared by its bits, stricter than the tolerance used above: even 0 and -0
  // would differ. The fields are compared one by one, because padding inside the structure has no
  // defined content.
  return a.on == b.on && std::memcmp(&a.brightness, &b.brightness, sizeof a.brightness) == 0 &&
         a.period == b.period && a.sinceMs == b.sinceMs;
}

// Instants over the nights clocks change, in an order that hops between days.
std::vector<int64_t> HoppingInstants() {
  std::vector<int64_t> instants;
  for (int64_t start : {Utc(2026, 3, 28, 12, 0), Utc(2026, 10, 24, 12, 0)}) {
    // A step of 423 s divides neither an hour nor a day, so the second day of a window is sampled
    // at other clock times than the first. Each 48-hour window gives 409 instants and contains one
    // change of clocks.
    for (int64_t t = start; t < start + 48 * kHour; t += 7 * kMinute + 3 * kSecond) instants.push_back(t);
  }
  for (size_t i = 1; i < instants.size(); i += 2) std::swap(instants[i], instants[instants.size() - i]);
  return instants;
}

// A schedule keeps the instants of the day it was last asked about; asked in
// any order, it answers as a new one does, bit for bit.
TEST(Schedule, RemembersADayWithoutChangingAnAnswer) {
  // The periods join at 01:30 and 02:30, so a level may depend on the neighbour's as well. On the
  // spring night 02:30 moves to the jump, so instants remembered for one day are wrong for
  // another.
  std::vector<SchedulePeriod> periods = {Period(1, 30, 2, 30, 0.7, 90), Period(2, 30, 5, 0, 0.3, 600),
                                         Period(17, 0, 1, 30, 1, 30)};
  Schedule kept(periods, Berlin());
  for (int64_t t : HoppingInstants()) {
    // Built anew for each instant, so it has no remembered day and serves as the answer to match.
    ScheduleLevel fresh = Schedule(periods, Berlin()).LevelAt(t);
    ASSERT_TRUE(SameLevel(kept.LevelAt(t), fresh)) << t;
  }
}

// A show reads its zones' schedules from the frame loop while a reload
// loads the same zone again elsewhere; copies share the remembered day.
TEST(Schedule, LevelsAgreeAcrossThreads) {
  std::vector<int64_t> instants = HoppingInstants();
  Schedule reference(Evening(), Berlin());
  std::vector<ScheduleLevel> expected;
  for (int64_t t : instants) expected.push_back(Schedule(Evening(), Berlin()).LevelAt(t));
  // Sized before any thread starts, so the four result lists do not move and each thread appends
  // to its own.
  std::vector<std::vector<ScheduleLevel>> got(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&, i] {
      // Threads 1 and 3 copy the same schedule and so share its remembered day; threads 0 and 2
      // load the zone again while the others read.
      Schedule mine = i % 2 ? reference : Schedule(Evening(), TimeZone::Load("Europe/Berlin"));
      for (size_t k = 0; k < instants.size(); ++k) {
        // Threads 2 and 3 go through the instants backwards, so the two that share a remembered
        // day ask it for different days at the same time. Their results are reversed afterwards to
        // line up with the expected list.
        size_t at = i < 2 ? k : instants.size() - 1 - k;
        got[i].push_back(mine.LevelAt(instants[at]));
      }
      if (i >= 2) std::reverse(got[i].begin(), got[i].end());
    });
  }
  // The threads use local variables by reference, so they must be finished before the results are
  // read and before the test returns.
  for (std::thread& t : threads) t.join();
  for (const std::vector<ScheduleLevel>& g : got) {
    ASSERT_EQ(g.size(), expected.size());
    for (size_t k = 0; k < g.size(); ++k) ASSERT_TRUE(SameLevel(g[k], expected[k])) << k;
  }
}

}  // namespace
}  // namespace host::show
