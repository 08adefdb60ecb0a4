// `modehost send` against the real peer: a private OLA daemon on loopback
// (Olad.h). What arrives in the daemon is read back with the daemon's
// own client API, or recorded with its own ola_recorder, and compared with
// what the mode rendered.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/layout/Layout.h"
#include "host/send/Backoff.h"
#include "host/send/ColorCorrection.h"
#include "host/send/OlaOutput.h"
#include "host/session/ModeSession.h"
#include "host/session/Plugin.h"
#include "tests/send/Olad.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace {

using namespace host::send;
using test_support::Child;
using test_support::TempDir;
using send_test::Olad;
using send_test::OlaReader;

std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, std::size_t offset, std::size_t size) {
  return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                              bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

// The frame times a run of the test mode logged ("frame T" lines).
std::vector<uint32_t> LoggedFrameTimes(const std::string& log) {
  std::vector<uint32_t> times;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("frame ", 0) == 0) times.push_back(static_cast<uint32_t>(std::stoul(line.substr(6))));
  }
  return times;
}

// The plasma itself across three universes, frame by frame: every byte the
// daemon delivers is the byte the mode rendered, corrected.
TEST(SendToOlad, EveryUniverseCarriesTheRenderedFrameByteForByte) {
  Olad daemon(3);
  ASSERT_EQ(daemon.error(), "");
  OlaReader reader(daemon.rpcPort());
  ASSERT_TRUE(reader.ok());
  for (unsigned i = 0; i < 3; ++i) {
    ASSERT_TRUE(reader.PatchOpcInput(i, 21 + i)) << "universe " << 21 + i;
    ASSERT_TRUE(reader.Register(21 + i));
  }

  host::Plugin plugin(PLASMA_PLUGIN);
  const host::Layout layout = host::ParseLayout("strip:400@20");
  host::ModeSession session(plugin.factory(), layout);
  session.Enter();
  const ColorCorrection correction({0.8, 2.2, ColorOrder::kGrb});
  OlaOutput::Options options;
  options.firstUniverse = 21;
  options.lights = layout.points.size();
  options.port = daemon.rpcPort();
  OlaOutput out(options);
  ASSERT_EQ(out.universes().size(), 3u);
  EXPECT_EQ(out.universes().back().channels, 180u);

  std::vector<uint8_t> bytes, previous;
  // Times that run across the 32-bit wrap, as a steady clock's would.
  for (uint32_t time : {4294966000u, 4294967000u, 4294967295u, 704u, 1704u}) {
    session.Frame(time);
    correction.Apply(session.Pixels(), bytes);
    EXPECT_NE(bytes, previous) << "frames must differ for the comparison to mean something";
    out.SendWire(bytes, host::SteadyClock::now());
    const bool arrived = reader.Pump([&] {
      for (const UniverseSpan& s : out.universes()) {
        const auto it = reader.latest.find(s.universe);
        if (it == reader.latest.end() || it->second != Slice(bytes, s.offset, s.channels)) return false;
      }
      return true;
    });
    ASSERT_TRUE(arrived) << "frame at " << time << " ms did not arrive whole";
    previous = bytes;
  }
  EXPECT_EQ(out.stats().sent, 5u);
  EXPECT_EQ(out.stats().skipped, 0u);
  session.Exit();
}

// The daemon drops what a client sent if the client has closed by the time
// the daemon reads it. So the output's last frame must be seen in the
// daemon before the output may close, however long the daemon is held up.
TEST(SendToOlad, TheLastFrameReachesADaemonThatIsHeldUp) {
  Olad daemon(2);
  ASSERT_EQ(daemon.error(), "");
  OlaReader reader(daemon.rpcPort());
  ASSERT_TRUE(reader.ok());
  for (unsigned i = 0; i < 2; ++i) {
    ASSERT_TRUE(reader.PatchOpcInput(i, 31 + i));
    ASSERT_TRUE(reader.Register(31 + i));
  }
  const std::size_t lights = 200;
  std::vector<uint8_t> frame(3 * lights);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(1 + i % 200);
  std::vector<pixel> black(lights);
  {
    OlaOutput::Options options;
    options.firstUniverse = 31;
    options.lights = lights;
    options.port = daemon.rpcPort();
    OlaOutput out(options);
    out.SendWire(frame, host::SteadyClock::now());
    ASSERT_TRUE(reader.Pump([&] { return reader.latest[32] == Slice(frame, 510, 90); }));

    daemon.Pause();
    OutputFrame last;
    last.pixels = &black;
    out.Finish(&last, host::SteadyClock::now());
    for (int i = 0; i < 20; ++i) {
      EXPECT_FALSE(out.Flushed(host::SteadyClock::now())) << "a frozen daemon cannot hold the frame yet";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    daemon.Resume();
    const auto limit = host::SteadyClock::now() + std::chrono::seconds(20);
    while (!out.Flushed(host::SteadyClock::now()) && host::SteadyClock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(out.stats().sent, 1u);
  }  // the output closes its stream here
  EXPECT_TRUE(reader.Pump([&] {
    return reader.latest[31] == std::vector<uint8_t>(510, 0) && reader.latest[32] == std::vector<uint8_t>(90, 0);
  }));
}

// Most unattended starts race the daemon: an output made while none answers
// keeps trying, and its frames (here at a zone level of one half) reach the
// daemon once it is up.
TEST(SendToOlad, FramesReachADaemonStartedAfterTheOutput) {
  using namespace std::chrono_literals;
  const test_support::HeldPort held(/*shared=*/true);  // refused until the daemon listens there
  ASSERT_TRUE(held.ok());
  const std::size_t lights = 200;
  std::vector<std::string> lines;
  OlaOutput::Options options;
  options.firstUniverse = 41;
  options.lights = lights;
  options.correction = ColorCorrection({0.8, 2.2, ColorOrder::kGrb});
  options.port = held.port();
  options.backoff = Backoff(5ms, 50ms);
  options.steadyAfter = 100ms;
  options.report = [&](const std::string& line) { lines.push_back(line); };
  OlaOutput out(options);
  const std::string name = "OLA universes 41-42 on 127.0.0.1:" + std::to_string(held.port()) + ": ";

  std::vector<pixel> pixels(lights);
  for (std::size_t i = 0; i < lights; ++i) {
    pixels[i].color = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(3 * i)};
  }
  OutputFrame frame;
  frame.pixels = &pixels;
  frame.level = 0.5;
  for (int i = 0; i < 3; ++i) {
    frame.at = host::SteadyClock::now();
    out.Send(frame);
  }
  EXPECT_EQ(out.stats().skipped, 3u);
  EXPECT_EQ(lines, std::vector<std::string>{name + "no daemon answers (start olad, or the ola service); retrying in "
                                                   "the background"});

  Olad daemon(2, held.port());
  ASSERT_EQ(daemon.error(), "");
  OlaReader reader(daemon.rpcPort());
  ASSERT_TRUE(reader.ok());
  for (unsigned i = 0; i < 2; ++i) {
    ASSERT_TRUE(reader.PatchOpcInput(i, 41 + i));
    ASSERT_TRUE(reader.Register(41 + i));
  }
  std::vector<uint8_t> expected;
  ColorCorrection({0.8 * 0.5, 2.2, ColorOrder::kGrb}).Apply(pixels, expected);
  const auto arrived = [&] {
    return reader.latest[41] == Slice(expected, 0, 510) && reader.latest[42] == Slice(expected, 510, 90);
  };
  // Paced as a run would be: a stream flooded without pause overruns the
  // daemon's socket.
  const auto limit = host::SteadyClock::now() + 20s;
  while (!(arrived() && lines.size() >= 2) && host::SteadyClock::now() < limit) {
    frame.at = host::SteadyClock::now();
    out.Send(frame);
    reader.Pump([&] { return arrived(); }, 1s);
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(arrived());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], name + "connected");
  const OutputState state = out.State();
  EXPECT_TRUE(state.connected);
  EXPECT_EQ(state.outages, 1u);
  EXPECT_EQ(state.stats.connections, 1u);
  EXPECT_GT(state.stats.sent, 0u);
}

// modehost streaming to the daemon's Open Pixel Control input: each frame
// that arrives is the test mode at one of the times modehost logged, with
// the corrections of the command line.
TEST(SendToOlad, ModehostOpcFramesArriveInTheDaemon) {
  Olad daemon(2);
  ASSERT_EQ(daemon.error(), "");
  OlaReader reader(daemon.rpcPort());
  ASSERT_TRUE(reader.ok());
  ASSERT_TRUE(reader.PatchOpcInput(1, 5));
  ASSERT_TRUE(reader.Register(5));

  TempDir dir;
  const std::string log = dir / "calls.log";
  Child child({MODEHOST, "send", HOST_TEST_MODE, "--layout", "strip:100", "--fps", "25", "--seconds", "1.2", "--opc",
               "127.0.0.1:" + std::to_string(daemon.opcPort()) + "/1", "--gamma", "2.2", "--order", "BGR",
               "--brightness", "0.5"},
              {"HOST_TEST_MODE_LOG=" + log}, dir / "out.txt", dir / "err.txt");
  ASSERT_TRUE(child.started());
  reader.Pump([&] { return reader.received.size() >= 10; });
  const test_support::RunResult run = child.Wait();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(std::regex_search(run.err, std::regex("modehost send: \\d+ frames in [0-9.]+ s, \\d+ dropped \\(late\\)")))
      << run.err;

  const std::vector<uint32_t> times = LoggedFrameTimes(test_support::ReadFile(log));
  ASSERT_FALSE(times.empty());
  host::Plugin plugin(HOST_TEST_MODE);
  host::ModeSession session(plugin.factory(), host::ParseLayout("strip:100"));
  session.Enter();
  const ColorCorrection correction({0.5, 2.2, ColorOrder::kBgr});
  std::vector<std::vector<uint8_t>> expected;
  for (uint32_t t : times) {
    session.Frame(t);
    expected.emplace_back();
    correction.Apply(session.Pixels(), expected.back());
  }
  session.Exit();
  expected.emplace_back(300, 0);  // the black frame as modehost stops

  ASSERT_GE(reader.received.size(), 10u);
  std::set<std::vector<uint8_t>> distinct;
  for (const auto& [universe, data] : reader.received) {
    EXPECT_EQ(universe, 5u);
    EXPECT_NE(std::find(expected.begin(), expected.end(), data), expected.end())
        << "a frame arrived that modehost never rendered (" << data.size() << " bytes)";
    distinct.insert(data);
  }
  EXPECT_GE(distinct.size(), 10u);
}

// The scenario a user runs: a 300-light strip on universe 11, as the
// daemon's own recorder sees it, then one black frame as modehost stops.
// ola_recorder only talks to the daemon's default port, so this daemon must
// take 127.0.0.1:9010; no other test uses that port.
TEST(SendToOlad, RecorderSees510ChannelsOnUniverse11And390On12) {
  const std::string recorder = OLA_RECORDER_EXECUTABLE;
  ASSERT_EQ(::access(recorder.c_str(), X_OK), 0) << "ola_recorder is not installed (Debian package ola)";
  Olad daemon(2, kOlaDefaultPort);
  if (daemon.portTaken()) GTEST_SKIP() << "127.0.0.1:9010, the only port ola_recorder can use, is taken";
  ASSERT_EQ(daemon.error(), "");
  {
    OlaReader patcher(daemon.rpcPort());
    ASSERT_TRUE(patcher.ok());
    ASSERT_TRUE(patcher.PatchOpcInput(0, 11));
    ASSERT_TRUE(patcher.PatchOpcInput(1, 12));
  }

  TempDir dir;
  const std::string show = dir / "show.txt";
  Child record({recorder, "--record", show, "--universes", "11,12", "--duration", "60"}, {}, dir / "rec-out.txt",
               dir / "rec-err.txt");
  ASSERT_TRUE(record.started());
  // The recorder is ready once the daemon counts it as a sink of both
  // universes. (The patch lines name the universes too: "Patched ... to
  // universe 12". Waiting for those let modehost start before the recorder
  // had registered for universe 12, whose first frames were then missing.)
  ASSERT_TRUE(test_support::Eventually([&] {
    const std::string log = daemon.Log();
    return std::regex_search(log, std::regex("Added sink client, \\S+ to universe 11\n")) &&
           std::regex_search(log, std::regex("Added sink client, \\S+ to universe 12\n"));
  })) << daemon.Log();

  const test_support::RunResult run = test_support::RunIn(
      dir, {MODEHOST, "send", PLASMA_PLUGIN, "--layout", "strip:300", "--fps", "20", "--seconds", "2", "--ola", "11"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::smatch sent;
  ASSERT_TRUE(std::regex_search(run.err, sent,
                                std::regex("OLA universes 11-12 on 127.0.0.1:9010: (\\d+) frames sent, 0 skipped, 1 connection")))
      << run.err;
  const std::size_t frames = std::stoul(sent[1]);
  EXPECT_GT(frames, 0u);

  // The recorder writes each frame as it comes; give it the frames and the
  // black one, then stop it as a user would.
  const auto lines = [&](const std::string& universe) {
    const std::string text = test_support::ReadFile(show);
    std::vector<std::string> found;
    for (std::size_t at = text.find("\n" + universe + " "); at != std::string::npos;
         at = text.find("\n" + universe + " ", at + 1)) {
      found.push_back(text.substr(at + 1, text.find('\n', at + 1) - at - 1));
    }
    return found;
  };
  const bool complete = test_support::Eventually([&] { return lines("12").size() >= frames + 1; });
  EXPECT_TRUE(complete) << "universe 11: " << lines("11").size() << " frames, universe 12: " << lines("12").size()
                        << ", of " << frames << " and a black one; the daemon's log:\n"
                        << daemon.Log();
  record.Signal(SIGINT);
  record.Wait();
  if (!complete) return;

  std::map<std::string, std::map<std::size_t, std::size_t>> channelCounts;  // universe -> channels -> lines
  std::istringstream in(test_support::ReadFile(show));
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos || line == "OLA Show") continue;  // delays and the header
    const std::string data = line.substr(space + 1);
    ++channelCounts[line.substr(0, space)][static_cast<std::size_t>(std::count(data.begin(), data.end(), ',')) + 1];
  }
  using Counts = std::map<std::size_t, std::size_t>;
  EXPECT_EQ(channelCounts["11"], (Counts{{510, frames + 1}}));
  EXPECT_EQ(channelCounts["12"], (Counts{{390, frames + 1}}));
  EXPECT_EQ(channelCounts.size(), 2u);
  const auto black = [](std::size_t channels) {
    std::string text;
    for (std::size_t i = 0; i < channels; ++i) text += i == 0 ? "0" : ",0";
    return text;
  };
  EXPECT_EQ(lines("11").back(), "11 " + black(510));
  EXPECT_EQ(lines("12").back(), "12 " + black(390));
}

}  // namespace
