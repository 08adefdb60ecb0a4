// The studio's frame stream at the scale it is made for: a 100,000-light
// zone at 60 fps streamed to one local WebSocket client, in real time.
// Reported: frames the pacer dropped, frames the client missed (skipped),
// and the server's CPU per frame beyond rendering (the process's CPU time
// less the client thread's and less onFrame's), plus the cost of making one
// frame's packet on the frame loop.
#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "host/layout/Layout.h"
#include "host/serve/FramePacket.h"
#include "host/serve/Studio.h"
#include "host/session/ModeSession.h"
#include "host/session/Plugin.h"
#include "host/session/Settings.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

constexpr const char* kLayout = "grid:400x250@10";  // 100,000 lights

// The clock decides whose time counts: CLOCK_PROCESS_CPUTIME_ID covers every thread of the
// process, CLOCK_THREAD_CPUTIME_ID only the calling one, so the client has to read its own. 2 s
// and 500,000,000 ns give 2.5.
double CpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Totals onFrame's time, as an output sees it.
class RenderTime final : public host::send::Output {
 public:
  // Only adds up the duration and leaves the pixels alone, so this output costs the measured run
  // next to nothing.
  void Send(const host::send::OutputFrame& frame) override { total += frame.took; }
  host::send::OutputStats stats() const override { return {}; }
  std::string Describe() const override { return "render time"; }
  std::chrono::nanoseconds total{0};
};

void BM_StudioStream100k(benchmark::State& state) {
  const double seconds = 5;
  for (auto _ : state) {
    host::Plugin plugin(STUDIO_BENCH_MODE);
    const host::Layout layout = host::ParseLayout(kLayout);
    host::ModeSession session(plugin.factory(), layout);
    session.Enter();
    host::serve::StudioOptions options;
    // Port 0 lets the system pick a free port; the client asks studio.port() for the real one.
    options.listen = host::serve::ParseListenAddress("127.0.0.1:0");
    options.pluginPath = STUDIO_BENCH_MODE;
    host::serve::Studio studio(options, layout);

    // The client thread holds these by reference, so it must be joined before they go out of
    // scope.
    std::atomic<uint64_t> received{0};
    std::atomic<double> clientCpu{0};
    std::atomic<bool> connected{false};
    std::thread client([&] {
      asio::io_context io;
      beast::websocket::stream<tcp::socket> ws(io);
      beast::get_lowest_layer(ws).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), studio.port()));
      ws.read_message_max(64u << 20);
      ws.handshake("127.0.0.1:" + std::to_string(studio.port()), "/api/frames");
      connected = true;
      // Started after the handshake, so connecting is left out here as it is from cpuBefore.
      const double start = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
      beast::flat_buffer buffer;
      boost::system::error_code ec;
      for (;;) {
        ws.read(buffer, ec);
        // A failed read is the loop's only way out: the join below returns once the connection has
        // closed.
        if (ec) break;
        if (ws.got_binary()) received.fetch_add(1);
        // read appends to the buffer; without this it would grow by a message each time.
        buffer.consume(buffer.size());
      }
      clientCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
    });
    while (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    host::send::Outputs outputs;
    auto render = std::make_unique<RenderTime>();
    // Stays valid after the move: the object is on the heap and only its owner changes.
    RenderTime& renderTime = *render;
    outputs.push_back(std::move(render));
    host::send::SendRun run;
    run.live.fps = 60;
    run.live.seconds = seconds;
    std::atomic<bool> stop{false};
    const double cpuBefore = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const host::LiveReport report = studio.Run(session, outputs, run, stop);
    // Joined before the CPU is read: clientCpu is set as the thread ends, and until then the
    // client's share would count as the server's.
    client.join();
    const double cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore;
    session.Exit();

    const double frames = static_cast<double>(report.frames);
    // With 2.0 s for the process, 0.5 s for the client and 0.9 s rendering, 0.6 s is left; over
    // 300 frames that is 2000 us each.
    const double beyond = cpu - clientCpu.load() - std::chrono::duration<double>(renderTime.total).count();
    state.counters["frames"] = frames;
    state.counters["dropped"] = static_cast<double>(report.dropped);
    state.counters["client_frames"] = static_cast<double>(received.load());
    state.counters["client_skipped"] = static_cast<double>(outputs.front()->stats().skipped);
    state.counters["server_cpu_us_per_frame"] = beyond / frames * 1e6;
    state.counters["render_us_per_frame"] = std::chrono::duration<double>(renderTime.total).count() / frames * 1e6;
  }
}
// One iteration is a whole five-second stream, and the counters are assigned, not summed, so more
// would report just the last.
BENCHMARK(BM_StudioStream100k)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The frame loop's share of streaming one frame: the packet.
void BM_PacketMake100k(benchmark::State& state) {
  const host::Layout layout = host::ParseLayout(kLayout);
  std::vector<pixel> pixels(layout.points.size());
  // The low and next byte of the index vary the colours: light 300 gets 44, 1, 7.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i].color = RGB_t{uint8_t(i), uint8_t(i >> 8), 7};
  auto pool = host::serve::PacketPool::Create();
  uint64_t n = 0;
  for (auto _ : state) {
    host::serve::Packet p = pool->Make(n++, 0, pixels);
    benchmark::DoNotOptimize(p->data());
  }
  // Items are lights, 100,000 per packet, so the rate reads as lights per second.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pixels.size()));
}
BENCHMARK(BM_PacketMake100k)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
