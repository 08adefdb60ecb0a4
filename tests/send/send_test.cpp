// The pieces of `modehost send` that need no daemon: colour corrections and
// the DMX and Open Pixel Control layouts of a zone (the connection is in
// send_opc_test.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "host/send/Backoff.h"
#include "host/send/ColorCorrection.h"
#include "host/send/DmxUniverses.h"
#include "host/send/OlaOutput.h"
#include "host/send/OpcProtocol.h"
#include "host/send/SendError.h"
#include "tests/send/FakeController.h"
#include "tests/support/ExpectThrowMsg.h"
#include "tests/support/HeldPort.h"

namespace {

using namespace host::send;

std::vector<pixel> Pixels(const std::vector<RGB_t>& colors) {
  std::vector<pixel> pixels(colors.size());
  for (std::size_t i = 0; i < colors.size(); ++i) pixels[i].color = colors[i];
  return pixels;
}

// --- colour corrections ---------------------------------------------------

TEST(ColorCorrection, LevelsFollowGammaAndBrightness) {
  struct Case {
    double gamma, brightness;
    std::vector<int> levels;  // of 0, 1, 2, 64, 128, 200, 254, 255
  };
  const Case cases[] = {
      {1.0, 1.0, {0, 1, 2, 64, 128, 200, 254, 255}},
      {2.2, 1.0, {0, 0, 0, 12, 56, 149, 253, 255}},
      {2.2, 0.5, {0, 0, 0, 6, 28, 75, 126, 128}},
      {1.0, 0.5, {0, 1, 1, 32, 64, 100, 127, 128}},
      {0.45, 1.0, {0, 21, 29, 137, 187, 229, 255, 255}},
      {3.0, 0.0, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  const int inputs[] = {0, 1, 2, 64, 128, 200, 254, 255};
  for (const Case& c : cases) {
    const ColorCorrection correction({c.brightness, c.gamma, ColorOrder::kRgb});
    for (std::size_t i = 0; i < 8; ++i) {
      EXPECT_EQ(correction.Level(static_cast<uint8_t>(inputs[i])), c.levels[i])
          << "gamma " << c.gamma << " brightness " << c.brightness << " level " << inputs[i];
    }
  }
  EXPECT_TRUE(ColorCorrection().IsIdentity());
  EXPECT_FALSE(ColorCorrection({1.0, 1.0, ColorOrder::kGrb}).IsIdentity());
  EXPECT_FALSE(ColorCorrection({0.99, 1.0, ColorOrder::kRgb}).IsIdentity());
}

TEST(ColorCorrection, OrdersPutTheBytesOnTheWireAsNamed) {
  struct Case {
    const char* name;
    std::vector<uint8_t> wire;
  };
  const Case cases[] = {{"RGB", {1, 2, 3}}, {"GRB", {2, 1, 3}}, {"BGR", {3, 2, 1}},
                        {"RBG", {1, 3, 2}}, {"GBR", {2, 3, 1}}, {"BRG", {3, 1, 2}}};
  for (const Case& c : cases) {
    const ColorOrder order = ParseColorOrder(c.name);
    EXPECT_STREQ(ColorOrderName(order), c.name);
    std::vector<uint8_t> out;
    ColorCorrection({1.0, 1.0, order}).Apply(Pixels({{1, 2, 3}, {1, 2, 3}}), out);
    std::vector<uint8_t> twice = c.wire;
    twice.insert(twice.end(), c.wire.begin(), c.wire.end());
    EXPECT_EQ(out, twice) << c.name;
  }
  EXPECT_EQ(ParseColorOrder("grb"), ColorOrder::kGrb);
  // Order and levels together: the corrected green goes first.
  std::vector<uint8_t> out;
  ColorCorrection({0.5, 2.2, ColorOrder::kGrb}).Apply(Pixels({{255, 128, 0}}), out);
  EXPECT_EQ(out, (std::vector<uint8_t>{28, 128, 0}));
}

TEST(ColorCorrection, RefusesValuesOutOfRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double brightness, gamma;
    const char* text;
  };
  const Case cases[] = {
      {-0.1, 1, "brightness -0.1 is out of range: it must be from 0 to 1"},
      {1.5, 1, "brightness 1.5 is out of range: it must be from 0 to 1"},
      {nan, 1, "brightness nan is out of range: it must be from 0 to 1"},
      {1, 0, "gamma 0 is out of range: it must be above 0 and at most 10"},
      {1, -2, "gamma -2 is out of range: it must be above 0 and at most 10"},
      {1, 10.5, "gamma 10.5 is out of range: it must be above 0 and at most 10"},
      {1, inf, "gamma inf is out of range: it must be above 0 and at most 10"},
      {1, nan, "gamma nan is out of range: it must be above 0 and at most 10"},
  };
  for (const Case& c : cases) {
    EXPECT_THROW_MSG(ColorCorrection({c.brightness, c.gamma, ColorOrder::kRgb}), SendError, c.text);
  }
  EXPECT_THROW_MSG(ParseColorOrder("RGBW"), SendError,
                   "unknown colour order \"RGBW\": use RGB, GRB, BGR, RBG, GBR or BRG");
}

// --- DMX universes --------------------------------------------------------

TEST(DmxUniverses, ZoneFillsConsecutiveUniversesWithWholeLights) {
  struct Case {
    std::size_t lights;
    std::vector<std::vector<std::size_t>> spans;  // universe, offset, channels
  };
  const Case cases[] = {
      {0, {}},
      {1, {{11, 0, 3}}},
      {170, {{11, 0, 510}}},
      {171, {{11, 0, 510}, {12, 510, 3}}},
      {300, {{11, 0, 510}, {12, 510, 390}}},
      {510, {{11, 0, 510}, {12, 510, 510}, {13, 1020, 510}}},
  };
  for (const Case& c : cases) {
    const std::vector<UniverseSpan> spans = PlanUniverses(11, c.lights);
    ASSERT_EQ(spans.size(), c.spans.size()) << c.lights;
    EXPECT_EQ(UniversesFor(c.lights), c.spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
      EXPECT_EQ(spans[i].universe, c.spans[i][0]);
      EXPECT_EQ(spans[i].offset, c.spans[i][1]);
      EXPECT_EQ(spans[i].channels, c.spans[i][2]);
    }
  }
  EXPECT_EQ(PlanUniverses(kMaxUniverse, 170).back().universe, kMaxUniverse);
  EXPECT_THROW_MSG(PlanUniverses(kMaxUniverse, 171), SendError,
                   "the zone's 171 lights need 2 universes from 2147483647, beyond the last universe 2147483647");
  EXPECT_THROW_MSG(PlanUniverses(4294967295u, 1), SendError,
                   "the zone's 1 lights need 1 universes from 4294967295, beyond the last universe 2147483647");
}

// No daemon at start is no reason to stop: the frames are skipped, one line
// says so, and the output keeps trying (send_olad_test.cpp starts a daemon
// late).
TEST(OlaOutput, KeepsTryingWhileNoDaemonAnswers) {
  using namespace std::chrono_literals;
  const test_support::HeldPort held;  // bound, not listening: refused
  ASSERT_TRUE(held.ok());
  const uint16_t port = held.port();
  std::vector<std::string> lines;
  OlaOutput::Options options;
  options.firstUniverse = 1;
  options.lights = 10;
  options.port = port;
  options.backoff = Backoff(1ms, 4ms);
  options.report = [&](const std::string& line) { lines.push_back(line); };
  OlaOutput out(options);
  EXPECT_TRUE(lines.empty()) << "the first attempt comes with the first frame";
  EXPECT_FALSE(out.State().connected);
  EXPECT_EQ(out.State().since, host::SteadyClock::time_point{});

  const std::vector<pixel> pixels(10);
  OutputFrame frame;
  frame.pixels = &pixels;
  const host::SteadyClock::time_point t0 = host::SteadyClock::now();
  for (int i = 0; i < 20; ++i) {
    frame.at = t0 + i * 5ms;
    out.Send(frame);
  }
  EXPECT_EQ(out.stats().sent, 0u);
  EXPECT_EQ(out.stats().skipped, 20u);
  EXPECT_EQ(out.stats().connections, 0u);
  EXPECT_EQ(lines, std::vector<std::string>{"OLA universe 1 on 127.0.0.1:" + std::to_string(port) +
                                            ": no daemon answers (start olad, or the ola service); retrying in the "
                                            "background"});
  const OutputState state = out.State();
  EXPECT_FALSE(state.connected);
  EXPECT_EQ(state.since, t0);
  EXPECT_EQ(state.outages, 1u);
  EXPECT_EQ(state.lastError, "no daemon answers");
  EXPECT_FALSE(state.power);
}

// --- Open Pixel Control messages ------------------------------------------

TEST(OpcProtocol, ParsesAddresses) {
  struct Case {
    const char* text;
    const char* host;
    uint16_t port;
    uint8_t channel;
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1", 7890, 0},     {"lights.local:7891", "lights.local", 7891, 0},
      {"10.0.0.2/4", "10.0.0.2", 7890, 4},     {"h:1/255", "h", 1, 255},
      {"[::1]:7000/2", "::1", 7000, 2},        {"[fe80::1]", "fe80::1", 7890, 0},
  };
  for (const Case& c : cases) {
    const OpcAddress a = ParseOpcAddress(c.text);
    EXPECT_EQ(a.host, c.host) << c.text;
    EXPECT_EQ(a.port, c.port) << c.text;
    EXPECT_EQ(a.channel, c.channel) << c.text;
  }
  EXPECT_EQ(Describe(ParseOpcAddress("[::1]:7000/2")), "[::1]:7000 channel 2");

  struct Bad {
    const char* text;
    const char* why;
  };
  const Bad bad[] = {
      {"", "no host"},
      {":7890", "no host"},
      {"h:0", "the port must be a number from 1 to 65535"},
      {"h:65536", "the port must be a number from 1 to 65535"},
      {"h:", "the port must be a number from 1 to 65535"},
      {"h:12a", "the port must be a number from 1 to 65535"},
      {"h:-1", "the port must be a number from 1 to 65535"},
      {"h/256", "the channel must be a number from 0 to 255"},
      {"h/", "the channel must be a number from 0 to 255"},
      {"h:7890/1/2", "the channel must be a number from 0 to 255"},
      {"::1:7890", "an IPv6 address must be in brackets"},
      {"[::1", "no closing bracket"},
      {"[::1]7890", "unexpected text after the bracket"},
  };
  for (const Bad& b : bad) {
    EXPECT_THROW_MSG(ParseOpcAddress(b.text), SendError,
                     std::string("Open Pixel Control address \"") + b.text + "\": " + b.why +
                         " (expected HOST:PORT/CHANNEL, e.g. 127.0.0.1:7890/0)");
  }
}

TEST(OpcProtocol, LargeZonesSplitOntoConsecutiveChannels) {
  struct Case {
    std::size_t lights;
    uint8_t channel;
    std::vector<std::vector<std::size_t>> blocks;  // channel, first light, lights
  };
  const Case cases[] = {
      {0, 0, {}},
      {5, 3, {{3, 0, 5}}},
      {21845, 0, {{0, 0, 21845}}},
      {21846, 1, {{1, 0, 21845}, {2, 21845, 1}}},
      {3 * 21845, 253, {{253, 0, 21845}, {254, 21845, 21845}, {255, 43690, 21845}}},
  };
  for (const Case& c : cases) {
    const std::vector<OpcBlock> blocks = PlanOpcMessages(c.lights, c.channel);
    ASSERT_EQ(blocks.size(), c.blocks.size()) << c.lights;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_EQ(blocks[i].channel, c.blocks[i][0]);
      EXPECT_EQ(blocks[i].firstLight, c.blocks[i][1]);
      EXPECT_EQ(blocks[i].lights, c.blocks[i][2]);
    }
  }
  EXPECT_THROW_MSG(PlanOpcMessages(21846, 0), SendError,
                   "a zone of 21846 lights needs 2 Open Pixel Control messages of at most 21845 lights on "
                   "consecutive channels, which cannot start on the broadcast channel 0: give a channel from 1, "
                   "e.g. HOST:PORT/1");
  EXPECT_THROW_MSG(PlanOpcMessages(3 * 21845 + 1, 254), SendError,
                   "a zone of 65536 lights needs 4 Open Pixel Control messages of at most 21845 lights on "
                   "consecutive channels, which do not fit from channel 254 up to 255");
}

TEST(OpcProtocol, MessagesCarryChannelCommandAndBigEndianLength) {
  std::vector<uint8_t> rgb(3 * 21846);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> out;
  AppendOpcMessages(PlanOpcMessages(21846, 9), rgb, out);
  ASSERT_EQ(out.size(), 4 + 65535 + 4 + 3u);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4), (std::vector<uint8_t>{9, 0, 0xFF, 0xFF}));
  EXPECT_TRUE(std::equal(rgb.begin(), rgb.begin() + 65535, out.begin() + 4));
  const std::size_t second = 4 + 65535;
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + second, out.end()),
            (std::vector<uint8_t>{10, 0, 0, 3, rgb[65535], rgb[65536], rgb[65537]}));
}

}  // namespace
