// What a show's schedule costs a frame: a zone's level at one instant, for
// schedules of 1, 2 and 8 periods in a zone with changes of clocks, and the
// local-time conversion it starts from. Instants step 25 ms, as at 40 fps.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "host/show/Schedule.h"
#include "host/show/TimeZone.h"

namespace {

using host::show::Schedule;
using host::show::SchedulePeriod;
using host::show::TimeZone;

constexpr int64_t kStart = 1792800000000;  // 2026-10-24, the night clocks go back in Berlin
constexpr int64_t kFrameMs = 25;

std::vector<SchedulePeriod> Periods(int count) {
  std::vector<SchedulePeriod> periods;
  int length = 24 * 60 / count;
  for (int i = 0; i < count; ++i) {
    periods.push_back({i * length, ((i + 1) * length - (count == 1 ? 60 : 0)) % (24 * 60), 0.5 + 0.05 * i, 30});
  }
  return periods;
}

void BM_LevelAt(benchmark::State& state) {
  Schedule schedule(Periods(static_cast<int>(state.range(0))), TimeZone::Load("Europe/Berlin"));
  int64_t t = kStart;
  for (auto _ : state) {
    benchmark::DoNotOptimize(schedule.LevelAt(t));
    t += kFrameMs;
  }
}
BENCHMARK(BM_LevelAt)->Arg(1)->Arg(2)->Arg(8);

void BM_LocalTime(benchmark::State& state) {
  TimeZone zone = TimeZone::Load("Europe/Berlin");
  int64_t t = kStart;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zone.At(t));
    t += kFrameMs;
  }
}
BENCHMARK(BM_LocalTime);

void BM_FirstInstant(benchmark::State& state) {
  TimeZone zone = TimeZone::Load("Europe/Berlin");
  int64_t day = zone.At(kStart).day;
  int minute = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zone.FirstInstant(day, minute));
    minute = (minute + 7) % (24 * 60);
  }
}
BENCHMARK(BM_FirstInstant);

}  // namespace

BENCHMARK_MAIN();
