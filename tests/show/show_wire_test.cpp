// A three-zone show (plasma.so twice, the test mode once) to real peers, two
// OPC listeners and a private olad, compared on the wire with what `send`
// puts there for the same zone.
//
// How the two are compared: a show gives its modes show times and `send`
// gives steady-clock times, so two real processes would never render the
// same instant (and the plasma's colours do not say which instant they
// are). Both are therefore run here on stepped clocks: the show on a
// ManualShowClock, and `send`'s own loop (RunSend) with the outputs its
// command line builds (cli::MakeOutputs) on a stepped LiveClock whose frame
// times are the show's, after the same hidden first frame at the show's
// daily reference. Everything below the clock is the real thing: sockets,
// corrections, OPC framing, the daemon. Between frames each side waits until
// every frame an output counts as sent has arrived at its listener, so each
// arrival is tied to the frame time it was rendered for; frames an output
// skipped (not yet connected) are simply not compared.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/cli/OutputOptions.h"
#include "host/layout/Layout.h"
#include "host/run/FrameLoop.h"
#include "host/session/ModeSession.h"
#include "host/session/Plugin.h"
#include "host/session/Settings.h"
#include "host/show/Show.h"
#include "host/show/ShowClock.h"
#include "tests/send/FakeController.h"
#include "tests/send/Olad.h"
#include "tests/support/ManualShowClock.h"

namespace {

using host::show::OutputSpec;
using host::show::ShowSpec;
using host::show::ZoneSpec;
using send_test::FakeController;
using send_test::Olad;
using send_test::OlaReader;

constexpr int64_t kDayMs = 86400000;
constexpr int64_t kStartMs = 20000 * kDayMs + 7010;  // 7 s into a show day
constexpr int kFrames = 60;
constexpr unsigned kFps = 40;

// What arrived for one output, by the frame time it was rendered for.
using Wire = std::map<uint32_t, std::vector<uint8_t>>;

// The peers of the test, and how far each one's arrivals are filed.
struct Peers {
  FakeController wall;  // OPC channel 1
  FakeController tree;  // OPC channel 2
  Olad olad{2};
  OlaReader reader{olad.rpcPort()};
  // Frames seen so far at each listener, for tying arrivals to frames.
  std::size_t wallSeen = 0, treeSeen = 0;
  std::map<uint32_t, std::size_t> universeSeen;

  std::size_t Received(uint32_t universe) const {
    std::size_t n = 0;
    for (const auto& r : reader.received) n += r.first == universe;
    return n;
  }
};

// A zone, with its outputs as `send` options (one command line per zone:
// its outputs share their corrections).
struct ZoneSetup {
  std::string name, plugin, layout;
  host::show::SettingList settings;
  host::cli::OutputOptions send;  // the same outputs as `send` options
};

std::vector<ZoneSetup> Zones(const Peers& peers) {
  std::vector<ZoneSetup> zones(3);
  zones[0] = {"wall", PLASMA_PLUGIN, "grid:16x8@50", {{"Scale", "0.3"}}, {}};
  zones[0].send.opc = {"127.0.0.1:" + std::to_string(peers.wall.port()) + "/1"};
  zones[0].send.ola = true;
  zones[0].send.universe = 1;
  zones[0].send.gamma = 2.2;
  zones[0].send.order = "GRB";
  zones[0].send.brightness = 0.8;
  zones[1] = {"tree", PLASMA_PLUGIN, "ring:60@33", {{"Color Mode", "Chasers"}}, {}};
  zones[1].send.opc = {"127.0.0.1:" + std::to_string(peers.tree.port()) + "/2"};
  zones[1].send.brightness = 0.5;
  zones[2] = {"door", HOST_TEST_MODE, "strip:50@20", {{"Speed", "3"}}, {}};
  zones[2].send.ola = true;
  zones[2].send.universe = 2;
  zones[2].send.gamma = 1.8;
  zones[2].send.order = "BGR";
  for (ZoneSetup& z : zones) z.send.olaPort = peers.olad.rpcPort();
  return zones;
}

// The show file's form of a zone's `send` options.
std::vector<OutputSpec> AsShowOutputs(const host::cli::OutputOptions& o) {
  std::vector<OutputSpec> outputs;
  OutputSpec base;
  base.brightness = o.brightness;
  base.gamma = o.gamma;
  base.order = o.order;
  // In `send`'s order (cli::MakeOutputs): OLA first.
  if (o.ola) {
    OutputSpec s = base;
    s.kind = OutputSpec::Kind::kOla;
    s.universe = o.universe;
    s.olaPort = o.olaPort;
    outputs.push_back(s);
  }
  for (const std::string& opc : o.opc) {
    OutputSpec s = base;
    s.opc = opc;
    outputs.push_back(s);
  }
  return outputs;
}

// Where each output's frames arrive: an OPC listener, or a universe.
struct Sink {
  FakeController* opc = nullptr;
  std::size_t* seen = nullptr;
  uint32_t universe = 0;
};

Sink SinkFor(Peers& peers, const host::send::Output& output) {
  // "OLA universe 1 on 127.0.0.1:9010", "OPC 127.0.0.1:7890 channel 1".
  const std::string d = output.Describe();
  if (d.rfind("OLA universe ", 0) == 0) {
    const auto universe = static_cast<uint32_t>(std::stoul(d.substr(13)));
    return {nullptr, &peers.universeSeen[universe], universe};
  }
  const auto at = [&](const FakeController& c) { return d.find(":" + std::to_string(c.port()) + " ") != std::string::npos; };
  if (at(peers.wall)) return {&peers.wall, &peers.wallSeen, 0};
  EXPECT_TRUE(at(peers.tree)) << d;
  return {&peers.tree, &peers.treeSeen, 0};
}

// Waits until every frame `output` counts as sent has arrived, and files a
// new arrival under the frame time it was sent with; false when the bound
// passes.
bool Collect(Peers& peers, const host::send::Output& output, uint32_t timeMs, Wire& into) {
  const Sink sink = SinkFor(peers, output);
  const uint64_t sent = output.stats().sent;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    std::size_t have = 0;
    if (sink.opc != nullptr) {
      sink.opc->Poll();
      have = sink.opc->messages.size();
    } else {
      int rounds = 0;  // one round of the client: what the daemon has delivered
      peers.reader.Pump([&] { return rounds++ > 0; });
      have = peers.Received(sink.universe);
    }
    if (have >= sent) break;
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (sent > *sink.seen) {
    std::vector<uint8_t> bytes;
    if (sink.opc != nullptr) {
      const send_test::OpcMessage& m = sink.opc->messages.at(sent - 1);
      bytes = {m.channel, m.command};
      bytes.insert(bytes.end(), m.data.begin(), m.data.end());
    } else {
      std::size_t n = 0;
      for (const auto& r : peers.reader.received) {
        if (r.first == sink.universe && ++n == sent) bytes = r.second;
      }
    }
    into[timeMs] = bytes;
    *sink.seen = sent;
  }
  return true;
}

// Until every output is connected, frames go to nobody and are not
// compared: the loop is slowed in real time (its own clock stands still) so
// the connections can come up. True once they are.
bool Connected(const host::send::Outputs& outputs) {
  for (const auto& output : outputs) {
    if (!output->State().connected) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return false;
    }
  }
  return true;
}

// A LiveClock a test steps: sleeping moves it to the deadline at once.
class SteppedClock final : public host::LiveClock {
 public:
  host::SteadyClock::time_point Now() override { return now_; }
  void SleepUntil(host::SteadyClock::time_point deadline, const std::atomic<bool>&) override {
    if (deadline > now_) now_ = deadline;
  }

 private:
  host::SteadyClock::time_point now_ = host::SteadyClock::time_point(std::chrono::hours(2));
};

// Each zone's wire frames, by output and frame time, from the show.
std::vector<std::vector<Wire>> RunTheShow(Peers& peers, const std::vector<ZoneSetup>& setups) {
  ShowSpec spec;
  spec.fps = kFps;
  spec.timezone = "UTC";
  spec.epochMs = 0;
  spec.restartMinute = 0;
  for (const ZoneSetup& s : setups) {
    ZoneSpec zone;
    zone.name = s.name;
    zone.layout = s.layout;
    zone.look.plugin = s.plugin;
    zone.look.settings = s.settings;
    zone.outputs = AsShowOutputs(s.send);
    spec.zones.push_back(zone);
  }
  test_support::ManualShowClock clock(kStartMs * 1000000);
  host::show::ShowOptions options;
  options.clock = &clock;
  // No black frame at the end: the listeners hold only compared frames.
  options.onStop = host::send::OnStop::kHold;
  host::show::Show show(spec, options);
  std::vector<std::vector<Wire>> wires(setups.size());
  for (std::size_t z = 0; z < setups.size(); ++z) wires[z].resize(show.zones()[z]->outputs().size());
  std::atomic<bool> stop{false}, reload{false};
  int frames = 0;
  int waits = 0;
  clock.onSleep = [&] {
    for (std::size_t z = 0; z < setups.size(); ++z) {
      if (!Connected(show.zones()[z]->outputs())) {
        if (++waits > 2000) stop = true;
        return;
      }
    }
    for (std::size_t z = 0; z < setups.size(); ++z) {
      const auto& outputs = show.zones()[z]->outputs();
      for (std::size_t o = 0; o < outputs.size(); ++o) {
        const uint32_t time = host::show::FrameGrid::ModeTime(show.ShowTimeMs());
        if (!Collect(peers, *outputs[o], time, wires[z][o])) {
          ADD_FAILURE() << outputs[o]->Describe() << ": frames lost";
          stop = true;
        }
      }
    }
    if (++frames > kFrames) stop = true;
  };
  const host::show::ShowReport report = show.Run(stop, reload);
  EXPECT_EQ(report.dropped, 0u);
  return wires;
}

// The same zone by `send`: its session, its outputs, its loop, with the
// show's frame times.
std::vector<Wire> RunSend(Peers& peers, const ZoneSetup& setup, uint32_t firstTimeMs) {
  host::Plugin plugin(setup.plugin);
  host::ModeSession session(plugin.factory(), host::ParseLayout(setup.layout));
  for (const auto& [name, value] : setup.settings) host::ApplySetting(session, name, value);
  session.Enter();
  // The show's hidden first frame, at its daily reference.
  session.Frame(host::show::FrameGrid::ModeTime(kStartMs / kDayMs * kDayMs));
  const host::send::Outputs outputs =
      host::cli::MakeOutputs(host::cli::PrepareOutputs(setup.send), session.Pixels().size(), {});
  std::vector<Wire> wires(outputs.size());
  SteppedClock clock;
  host::send::SendRun run;
  run.onStop = host::send::OnStop::kHold;
  run.live.fps = kFps;
  run.live.clock = &clock;
  uint32_t rendered = 0;  // frames so far
  run.live.frameTime = [&](host::SteadyClock::time_point, host::SteadyClock::time_point) {
    return firstTimeMs + 1000 / kFps * rendered++;
  };
  std::atomic<bool> stop{false};
  int frames = 0;
  int waits = 0;
  run.between = [&] {
    if (rendered == 0) return;
    if (!Connected(outputs)) {
      if (++waits > 2000) stop = true;
      return;
    }
    const uint32_t last = firstTimeMs + 1000 / kFps * (rendered - 1);
    for (std::size_t o = 0; o < outputs.size(); ++o) {
      if (!Collect(peers, *outputs[o], last, wires[o])) {
          ADD_FAILURE() << outputs[o]->Describe() << ": frames lost";
          stop = true;
        }
    }
    if (++frames > kFrames) stop = true;
  };
  host::send::RunSend(session, outputs, run, stop);
  // The frame rendered as the run was stopped.
  for (std::size_t o = 0; o < outputs.size(); ++o) {
    EXPECT_TRUE(Collect(peers, *outputs[o], firstTimeMs + 1000 / kFps * (rendered - 1), wires[o]));
  }
  session.Exit();
  return wires;
}

TEST(ShowOnTheWire, EveryZoneSendsWhatSendSendsForItByteForByte) {
  Peers peers;
  ASSERT_TRUE(peers.wall.ok() && peers.tree.ok());
  ASSERT_EQ(peers.olad.error(), "");
  ASSERT_TRUE(peers.reader.ok());
  for (uint32_t universe : {1u, 2u}) {
    ASSERT_TRUE(peers.reader.PatchOpcInput(universe - 1, universe));
    ASSERT_TRUE(peers.reader.Register(universe));
  }
  const std::vector<ZoneSetup> setups = Zones(peers);
  const std::vector<std::vector<Wire>> shown = RunTheShow(peers, setups);
  const uint32_t first = host::show::FrameGrid::ModeTime(kStartMs + 1000 / kFps - kStartMs % (1000 / kFps));
  for (std::size_t z = 0; z < setups.size(); ++z) {
    SCOPED_TRACE("zone " + setups[z].name);
    // The listeners start over for `send`'s connections.
    peers.wall.messages.clear();
    peers.tree.messages.clear();
    peers.reader.received.clear();
    peers.wallSeen = peers.treeSeen = 0;
    peers.universeSeen.clear();
    const std::vector<Wire> sent = RunSend(peers, setups[z], first);
    ASSERT_EQ(sent.size(), shown[z].size());
    for (std::size_t o = 0; o < sent.size(); ++o) {
      SCOPED_TRACE("output " + std::to_string(o));
      std::size_t compared = 0;
      std::size_t differing = 0;
      for (const auto& [time, bytes] : shown[z][o]) {
        const auto same = sent[o].find(time);
        if (same == sent[o].end()) continue;
        ++compared;
        if (same->second != bytes) {
          ++differing;
          std::size_t at = 0;
          while (at < bytes.size() && at < same->second.size() && bytes[at] == same->second[at]) ++at;
          ADD_FAILURE() << "frame at " << time << " ms differs from byte " << at << " on";
        }
      }
      // Once connected, each side sends every frame; the two runs may have
      // connected a few frames apart.
      EXPECT_GE(compared, static_cast<std::size_t>(kFrames) / 2);
      EXPECT_EQ(differing, 0u);
      // The frames differ from each other, so a match means something.
      ASSERT_GE(shown[z][o].size(), 2u);
      EXPECT_NE(shown[z][o].begin()->second, shown[z][o].rbegin()->second);
    }
  }
}

}  // namespace
