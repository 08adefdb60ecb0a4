// The studio under siege for a minute: 200 connections that never finish a
// request (silent, a head or a body a byte a second, answers never read),
// each back 5 ms after the server drops it, while a user GETs /api/mode ten
// times a second. Reported: how many GETs were answered, how many within
// 1 s, and how long they took (median, 99th percentile, slowest).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "host/layout/Layout.h"
#include "host/serve/Studio.h"
#include "host/session/ModeSession.h"
#include "host/session/Plugin.h"
#include "tests/serve/SlowClients.h"

namespace {

void BM_StudioUnderSiege(benchmark::State& state) {
  for (auto _ : state) {
    host::Plugin plugin(STUDIO_BENCH_MODE);
    const host::Layout layout = host::ParseLayout("grid:64x32@10");
    host::ModeSession session(plugin.factory(), layout);
    session.Enter();
    host::serve::StudioOptions options;
    options.listen = host::serve::ParseListenAddress("127.0.0.1:0");
    options.pluginPath = STUDIO_BENCH_MODE;
    host::serve::Studio studio(options, layout);
    std::atomic<bool> stop{false};
    std::thread loop([&] {
      host::send::Outputs outputs;
      host::send::SendRun run;
      run.live.fps = 60;
      studio.Run(session, outputs, run, stop);
    });

    serve_test::GetsSeen seen;
    uint64_t connections = 0;
    {
      serve_test::SlowClients siege(studio.port(), 200, std::chrono::seconds(1));
      while (siege.opened() < 200) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      seen = serve_test::GetForAWhile(studio.port(), "/api/mode", std::chrono::seconds(60));
      connections = siege.opened();
    }
    stop = true;
    loop.join();
    session.Exit();

    std::vector<double>& took = seen.took;
    std::sort(took.begin(), took.end());
    const auto at = [&](double q) { return took.empty() ? -1.0 : took[static_cast<std::size_t>(q * (took.size() - 1))]; };
    state.counters["gets"] = seen.gets;
    state.counters["answered"] = seen.answered;
    state.counters["within_1s"] = seen.within1s;
    state.counters["median_ms"] = at(0.5) * 1e3;
    state.counters["p99_ms"] = at(0.99) * 1e3;
    state.counters["slowest_ms"] = seen.slowest * 1e3;
    state.counters["siege_connections"] = static_cast<double>(connections);
  }
}
BENCHMARK(BM_StudioUnderSiege)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
