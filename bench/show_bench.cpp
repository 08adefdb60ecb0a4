// The cost of running zones as one show: 8 zones of 10,000 lights at 40 fps,
// the plasma in every zone, in real time. Prints the show's CPU per second
// beside the sum of the same zones each run alone by the send loop (each
// mode's own pool sets that floor), and what a crossfade adds: a zone whose
// playlist is always fading against the same zone without one.
//
//   show_bench PLASMA.so [SECONDS]
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/layout/Layout.h"
#include "host/run/FrameLoop.h"
#include "host/session/ModeSession.h"
#include "host/session/Plugin.h"
#include "host/show/Show.h"

namespace {

constexpr unsigned kFps = 40;
constexpr int kZones = 8;
const char* const kLayout = "grid:100x100@50";

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

host::show::ZonePlan BenchZone(const std::string& plugin, int i, bool fading) {
  host::show::ZonePlan zone;
  zone.name = "zone" + std::to_string(i);
  zone.layout = kLayout;
  zone.look.plugin = plugin;
  zone.look.settings = {{"Scale", "0." + std::to_string(i + 1)}};
  if (fading) {
    // Two looks, each faded in over its whole length: always two instances.
    zone.playlist.push_back({{"", "", {{"Color Mode", "Chasers"}}}, 2, 2});
    zone.playlist.push_back({{"", "", {{"Color Mode", "Transitions"}}}, 2, 2});
  }
  return zone;
}

// CPU seconds per second of a show of these zones.
double ShowCpu(const std::vector<host::show::ZonePlan>& zones, double seconds) {
  host::show::ShowPlan plan;
  plan.fps = kFps;
  plan.timezone = "UTC";
  plan.zones = zones;
  host::show::ShowOptions options;
  options.seconds = seconds;
  host::show::Show show(plan, options);
  std::atomic<bool> stop{false};
  std::atomic<bool> reload{false};
  const double before = CpuSeconds();
  const host::show::ShowReport report = show.Run(stop, reload);
  const double cpu = (CpuSeconds() - before) / seconds;
  if (report.dropped > 0) std::fprintf(stderr, "  (%llu frames dropped)\n", static_cast<unsigned long long>(report.dropped));
  return cpu;
}

// CPU seconds per second of one zone run alone, as `send` runs it.
double AloneCpu(const std::string& plugin, const host::show::ZonePlan& zone, double seconds) {
  host::Plugin library(plugin);
  host::ModeSession session(library.factory(), host::ParseLayout(zone.layout));
  session.Enter();
  host::LiveOptions options;
  options.fps = kFps;
  options.seconds = seconds;
  std::atomic<bool> stop{false};
  const double before = CpuSeconds();
  host::RunLive(session, options, stop, [](const host::LiveFrame&) { return true; });
  const double cpu = (CpuSeconds() - before) / seconds;
  session.Exit();
  return cpu;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: show_bench PLASMA.so [SECONDS]\n");
    return 2;
  }
  const std::string plugin = argv[1];
  const double seconds = argc > 2 ? std::atof(argv[2]) : 4.0;
  std::vector<host::show::ZonePlan> zones;
  double alone = 0;
  for (int i = 0; i < kZones; ++i) {
    zones.push_back(BenchZone(plugin, i, false));
    alone += AloneCpu(plugin, zones.back(), seconds);
  }
  const double show = ShowCpu(zones, seconds);
  std::printf("%d zones x 10,000 lights at %u fps\n", kZones, kFps);
  std::printf("  each zone alone, summed: %7.1f ms of CPU per second\n", alone * 1e3);
  std::printf("  as one show:             %7.1f ms of CPU per second (%.2fx)\n", show * 1e3, show / alone);
  const double one = ShowCpu({BenchZone(plugin, 0, false)}, seconds);
  const double fading = ShowCpu({BenchZone(plugin, 0, true)}, seconds);
  std::printf("one zone, steady:          %7.1f ms of CPU per second\n", one * 1e3);
  std::printf("one zone, always fading:   %7.1f ms of CPU per second (the fade adds %.1f ms/s)\n", fading * 1e3,
              (fading - one) * 1e3);
  return 0;
}
