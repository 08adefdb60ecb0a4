// The Open Pixel Control connection against local stand-ins for a
// controller: one that accepts, drops, resets, stalls and comes back, one
// that never reads, one that reads slowly, and one that drops every
// connection at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "host/send/OpcOutput.h"
#include "host/send/OpcProtocol.h"
#include "tests/send/FakeController.h"
#include "tests/support/HeldPort.h"

namespace {

using namespace host::send;
using host::SteadyClock;
using namespace std::chrono_literals;
using send_test::FakeController;

// Drives an output and a fake controller in one thread until `done` holds;
// false after a generous bound (a failure, never a measurement).
template <typename Done>
bool Drive(OpcOutput& out, FakeController& controller, const std::vector<uint8_t>& frame, Done done,
           bool reading = true) {
  const auto limit = SteadyClock::now() + 20s;
  while (!done()) {
    if (SteadyClock::now() > limit) return false;
    out.SendWire(frame, SteadyClock::now());
    controller.Poll(reading);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

OpcOutput::Options Options(uint16_t port, uint8_t channel, std::size_t lights, std::vector<std::string>* lines) {
  OpcOutput::Options o;
  o.address = ParseOpcAddress("127.0.0.1:" + std::to_string(port) + "/" + std::to_string(channel));
  o.lights = lights;
  o.backoff = Backoff(1ms, 20ms);
  o.steadyAfter = 30ms;
  o.stallLimit = 200ms;
  o.report = [lines](const std::string& line) { lines->push_back(line); };
  return o;
}

std::vector<uint8_t> Frame(std::size_t lights, uint8_t seed) {
  std::vector<uint8_t> rgb(3 * lights);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(seed + i);
  return rgb;
}

TEST(OpcOutput, DeliversFramesAndReconnectsWhenTheControllerDrops) {
  for (bool reset : {false, true}) {
    FakeController controller;
    ASSERT_TRUE(controller.ok());
    std::vector<std::string> lines;
    OpcOutput out(Options(controller.port(), 3, 5, &lines));
    const std::vector<uint8_t> first = Frame(5, 10), second = Frame(5, 90);

    ASSERT_TRUE(Drive(out, controller, first, [&] { return !controller.messages.empty(); }));
    EXPECT_EQ(controller.messages[0].channel, 3);
    EXPECT_EQ(controller.messages[0].command, 0);
    EXPECT_EQ(controller.messages[0].data, first);
    EXPECT_TRUE(out.connected());
    const OutputState up = out.State();
    EXPECT_TRUE(up.connected);
    EXPECT_EQ(up.outages, 0u);
    EXPECT_EQ(up.lastError, "");

    // The controller goes away mid-run and comes back: writes to the dead
    // connection must not raise SIGPIPE (this test does not ignore it).
    controller.Drop(reset);
    controller.messages.clear();
    ASSERT_TRUE(Drive(out, controller, second, [&] { return !out.connected(); })) << "reset " << reset;
    const OutputState down = out.State();
    EXPECT_EQ(down.outages, 1u);
    EXPECT_EQ(down.lastError.rfind("connection lost (", 0), 0u) << down.lastError;
    EXPECT_GT(down.since, up.since);
    // Back once the new connection has carried frames for steadyAfter.
    ASSERT_TRUE(Drive(out, controller, second, [&] { return lines.size() == 2; })) << "reset " << reset;
    const OutputState back = out.State();
    EXPECT_TRUE(back.connected);
    EXPECT_GT(back.since, down.since);
    EXPECT_EQ(back.outages, 1u);
    EXPECT_EQ(back.lastError, down.lastError) << "the last failure stays for the status";
    EXPECT_EQ(back.stats.connections, 2u);
    EXPECT_EQ(controller.accepted(), 2);
    EXPECT_EQ(controller.messages.back().data, second);
    EXPECT_EQ(out.stats().connections, 2u);
    ASSERT_EQ(lines.size(), 2u) << "reset " << reset;
    EXPECT_EQ(lines[0].rfind("OPC 127.0.0.1:" + std::to_string(controller.port()) + " channel 3: connection lost (", 0), 0u)
        << lines[0];
    EXPECT_EQ(lines[1], "OPC 127.0.0.1:" + std::to_string(controller.port()) + " channel 3: connected");
  }
}

TEST(OpcOutput, ConnectsOnceTheControllerComesUp) {
  const test_support::HeldPort held(/*shared=*/true);  // refused until the controller listens there
  ASSERT_TRUE(held.ok());
  const uint16_t port = held.port();
  std::vector<std::string> lines;
  OpcOutput out(Options(port, 0, 2, &lines));
  const std::vector<uint8_t> frame = Frame(2, 1);
  for (int i = 0; i < 5; ++i) {
    out.SendWire(frame, SteadyClock::now());
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_FALSE(out.connected());
  EXPECT_EQ(out.stats().skipped, 5u);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "OPC 127.0.0.1:" + std::to_string(port) +
                          " channel 0: cannot connect (Connection refused); retrying in the background");
  EXPECT_EQ(out.State().outages, 1u);
  EXPECT_EQ(out.State().lastError, "cannot connect (Connection refused)");

  FakeController controller(port);
  ASSERT_TRUE(controller.ok());
  ASSERT_TRUE(Drive(out, controller, frame, [&] { return lines.size() == 2; }));
  EXPECT_EQ(controller.messages[0].data, frame);
  EXPECT_EQ(lines.back(), "OPC 127.0.0.1:" + std::to_string(port) + " channel 0: connected");
  EXPECT_TRUE(out.State().connected);
  EXPECT_EQ(out.State().outages, 1u);
}

TEST(OpcOutput, AStalledControllerCostsFramesNotTheLoop) {
  FakeController controller;
  ASSERT_TRUE(controller.ok());
  std::vector<std::string> lines;
  const std::size_t lights = 21845;  // one full message a frame, so the socket's buffers fill fast
  OpcOutput out(Options(controller.port(), 1, lights, &lines));
  const std::vector<uint8_t> frame = Frame(lights, 7);
  // Every Send returns at once although nothing is read; frames are skipped
  // until the output gives the connection up.
  ASSERT_TRUE(Drive(
      out, controller, frame, [&] { return !lines.empty(); }, /*reading=*/false));
  EXPECT_GT(out.stats().skipped, 0u);
  EXPECT_EQ(lines[0], "OPC 127.0.0.1:" + std::to_string(controller.port()) +
                          " channel 1: connection lost (the controller stopped reading); retrying in the background");
  // Whatever reached the controller is whole messages, never a cut one.
  controller.Poll(true);
  for (const auto& m : controller.messages) EXPECT_EQ(m.data, frame);
}


// --- a controller that cannot keep up -------------------------------------

constexpr std::size_t kLights = 2048;                 // 6,148 bytes a message
constexpr std::size_t kMessage = 4 + 3 * kLights;
constexpr std::size_t kAboutOneFrame = kMessage + 1500;  // a frame and an unacknowledged segment

// Frame n carries n in its first four bytes.
std::vector<uint8_t> Numbered(uint32_t n) {
  std::vector<uint8_t> rgb = Frame(kLights, static_cast<uint8_t>(n));
  for (int i = 0; i < 4; ++i) rgb[static_cast<std::size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
  return rgb;
}

uint32_t NumberOf(const std::vector<uint8_t>& data) {
  return static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 | static_cast<uint32_t>(data[2]) << 16 |
         static_cast<uint32_t>(data[3]) << 24;
}

OpcOutput::Options Patient(uint16_t port, std::vector<std::string>* lines) {
  OpcOutput::Options o = Options(port, 0, kLights, lines);
  o.stallLimit = 1h;  // never given up here
  return o;
}

// Lets the controller read everything, and the output finish what it
// started; the frames that arrive are then exactly those counted as sent.
void Drain(OpcOutput& out, FakeController& controller) {
  const auto limit = SteadyClock::now() + 20s;
  while (SteadyClock::now() < limit && (out.Queued() > 0 || controller.Waiting() > 0)) {
    out.Service(SteadyClock::now());
    controller.Poll();
  }
}

TEST(OpcOutput, ANeverReadingControllerHoldsAboutOneFrameAndTheCountsAddUp) {
  FakeController controller(0, /*receiveBuffer=*/16384);
  ASSERT_TRUE(controller.ok());
  std::vector<std::string> lines;
  OpcOutput out(Patient(controller.port(), &lines));
  uint32_t offered = 0;
  std::size_t most = 0;
  for (; offered < 300; ++offered) {
    out.SendWire(Numbered(offered), SteadyClock::now());
    controller.Poll(/*reading=*/false);
    most = std::max(most, out.Queued());
  }
  EXPECT_LE(most, kAboutOneFrame);

  // Once read, the frames that went out are the first ones, whole and in
  // order, as many as the controller's memory and about one more took.
  Drain(out, controller);
  const OutputStats after = out.stats();
  ASSERT_EQ(controller.messages.size(), after.sent);
  EXPECT_LE(after.sent, controller.ReceiveBuffer() / kMessage + 2);
  EXPECT_EQ(after.sent + after.skipped, offered);
  EXPECT_GT(after.slow, offered / 2);
  EXPECT_EQ(after.connections, 1u);
  for (std::size_t i = 0; i < controller.messages.size(); ++i) {
    EXPECT_EQ(controller.messages[i].data, Numbered(static_cast<uint32_t>(i)));
  }
  EXPECT_TRUE(lines.empty());
}

// The controller takes one frame for every eight offered: it gets about
// every eighth, and each is fresh when it reads it. Ages are counted in
// frames offered, so the test does not depend on the machine's speed.
TEST(OpcOutput, ASlowControllerGetsFreshFrames) {
  FakeController controller(0, /*receiveBuffer=*/16384);
  ASSERT_TRUE(controller.ok());
  std::vector<std::string> lines;
  OpcOutput out(Patient(controller.port(), &lines));
  constexpr uint32_t kEvery = 8;
  uint32_t offered = 0, oldest = 0;
  std::size_t most = 0, seen = 0;
  for (; offered < 800; ++offered) {
    out.SendWire(Numbered(offered), SteadyClock::now());
    most = std::max(most, out.Queued());
    controller.Read(offered % kEvery == kEvery - 1 ? kMessage : 0);
    for (; seen < controller.messages.size(); ++seen) {
      oldest = std::max(oldest, offered - NumberOf(controller.messages[seen].data));
    }
  }
  // A frame waits behind less than one frame in this host and behind what
  // the controller's own memory holds, each read at the controller's pace.
  const std::size_t held = controller.ReceiveBuffer() / kMessage;
  EXPECT_LE(oldest, (held + 2) * kEvery);
  EXPECT_LE(most, kAboutOneFrame);
  // About every eighth frame arrives; at least half of those is enough
  // here, where the machine may be slow to pass acknowledgements on.
  EXPECT_GE(controller.messages.size(), offered / kEvery / 2);
  Drain(out, controller);
  const OutputStats s = out.stats();
  EXPECT_EQ(controller.messages.size(), s.sent);
  EXPECT_EQ(s.sent + s.skipped, offered);
  EXPECT_GT(s.slow, offered / 2);
  EXPECT_TRUE(lines.empty());
}

// A controller that accepts and at once resets: each failed connection
// doubles the wait, up to the ceiling, and one line tells of it. Time is
// the test's own, a millisecond per step; the real pause in each step lets
// the kernel finish the handshake, and the bound leaves a few steps for a
// connection seen late.
TEST(OpcOutput, APeerThatResetsEveryConnectionMeetsTheBackoffCeiling) {
  FakeController controller;
  ASSERT_TRUE(controller.ok());
  std::vector<std::string> lines;
  OpcOutput out(Options(controller.port(), 0, 5, &lines));  // backoff 1 ms to 20 ms, steady after 30 ms
  const std::vector<uint8_t> frame = Frame(5, 3);
  SteadyClock::time_point now = SteadyClock::now();
  std::vector<SteadyClock::time_point> accepts;
  const auto step = [&](bool reset) {
    now += 1ms;
    out.SendWire(frame, now);
    const int before = controller.accepted();
    controller.Poll();
    if (controller.accepted() > before) accepts.push_back(now);
    if (reset) controller.Drop(/*reset=*/true);
    std::this_thread::sleep_for(200us);
  };
  for (int i = 0; i < 400 && accepts.size() < 12; ++i) step(true);
  ASSERT_EQ(accepts.size(), 12u);
  for (std::size_t i = accepts.size() - 4; i < accepts.size(); ++i) {
    EXPECT_GE(accepts[i] - accepts[i - 1], 15ms) << "connection " << i;
  }
  ASSERT_EQ(lines.size(), 1u);
  const std::string name = "OPC 127.0.0.1:" + std::to_string(controller.port()) + " channel 0: ";
  EXPECT_EQ(lines[0].rfind(name + "connection lost (", 0), 0u) << lines[0];

  // A connection that carries frames for a while is steady: that is news,
  // and the next loss is retried at once again.
  for (int i = 0; i < 200 && lines.size() < 2; ++i) step(false);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], name + "connected");
  const uint64_t connections = out.stats().connections;
  controller.Drop(/*reset=*/true);
  accepts.clear();
  for (int i = 0; i < 10 && accepts.empty(); ++i) step(false);
  EXPECT_EQ(accepts.size(), 1u) << "not retried within 10 ms of a steady connection's loss";
  EXPECT_EQ(out.stats().connections, connections + 1);
  EXPECT_EQ(lines.size(), 3u);
}

// The last frame goes out after what is still queued, even to a controller
// that is busy, and is not counted; without one, nothing more goes out.
TEST(OpcOutput, FinishLeavesTheLastFrameOnTheLights) {
  for (bool withLast : {true, false}) {
    FakeController controller;
    ASSERT_TRUE(controller.ok());
    std::vector<std::string> lines;
    OpcOutput out(Options(controller.port(), 0, 2, &lines));
    const std::vector<uint8_t> frame = Frame(2, 9);
    ASSERT_TRUE(Drive(out, controller, frame, [&] { return controller.messages.size() >= 2; }));
    const OutputStats before = out.stats();
    std::vector<pixel> black(2);
    OutputFrame last;
    last.pixels = &black;
    out.Finish(withLast ? &last : nullptr, SteadyClock::now());
    const auto limit = SteadyClock::now() + 20s;
    while (!out.Flushed(SteadyClock::now()) && SteadyClock::now() < limit) controller.Poll();
    Drain(out, controller);
    EXPECT_EQ(controller.messages.back().data == std::vector<uint8_t>(6, 0), withLast);
    EXPECT_EQ(out.stats().sent, before.sent);
    EXPECT_EQ(out.stats().skipped, before.skipped);
  }
}

}  // namespace
