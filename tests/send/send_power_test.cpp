// What an output does to a frame before it goes out, beyond the colour
// correction: the supply's power limit and the zone's level. The power
// limit's promise is checked in exact integers (the cases' currents are
// whole milliamperes), the level bit for bit against a correction made at
// the product brightness.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "host/send/ColorCorrection.h"
#include "host/send/OpcOutput.h"
#include "host/send/OutputCorrection.h"
#include "host/send/PowerLimit.h"
#include "host/send/SendError.h"
#include "tests/send/FakeController.h"
#include "tests/support/ExpectThrowMsg.h"

namespace {

using namespace host::send;
using host::SteadyClock;
using namespace std::chrono_literals;

uint64_t Sum(const std::vector<uint8_t>& bytes) {
  uint64_t sum = 0;
  for (uint8_t b : bytes) sum += b;
  return sum;
}

std::vector<pixel> Pixels(const std::vector<uint8_t>& rgb) {
  std::vector<pixel> pixels(rgb.size() / 3);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i].color = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
  return pixels;
}

// --- the power limit --------------------------------------------------------

enum class Fill { kWhite, kBlack, kOneWhite, kRamp };

std::vector<uint8_t> Make(Fill fill, std::size_t lights) {
  std::vector<uint8_t> rgb(3 * lights, 0);
  for (std::size_t i = 0; i < rgb.size(); ++i) {
    if (fill == Fill::kWhite) rgb[i] = 255;
    if (fill == Fill::kRamp) rgb[i] = static_cast<uint8_t>(i * 7 + i / 3);
  }
  if (fill == Fill::kOneWhite) rgb[0] = rgb[1] = rgb[2] = 255;
  return rgb;
}

// Every case's currents are whole milliamperes, so "within the budget" is
// checked exactly: sum * maPerChannel + 255 * lights * maIdle <= 255 *
// budget, and the cap is the largest sum that passes.
TEST(PowerLimit, OverBudgetFramesAreScaledEvenlyToFitAndOthersAreUntouched) {
  struct Case {
    std::size_t lights;
    double amps;
    int maPerChannel, maIdle;
    Fill fill;
    bool limited;
  };
  const Case cases[] = {
      {10, 1.0, 20, 0, Fill::kWhite, false},      // 600 mA of 1000
      {100, 1.0, 20, 0, Fill::kWhite, true},      // 6 A of 1
      {100, 6.0, 20, 0, Fill::kWhite, false},     // exactly the budget
      {100, 5.999, 20, 0, Fill::kWhite, true},    // one milliampere over
      {100, 1.0, 20, 0, Fill::kBlack, false},
      {1000, 1.0, 20, 1, Fill::kBlack, false},    // idle alone is the whole budget
      {1000, 1.0, 20, 1, Fill::kOneWhite, true},  // ... so one white light is too much
      {1000, 1.1, 20, 1, Fill::kOneWhite, false},
      {1, 0.05, 20, 0, Fill::kOneWhite, true},    // 60 mA of 50
      {1, 0.06, 20, 0, Fill::kOneWhite, false},
      {3000, 30.0, 20, 2, Fill::kRamp, true},
      {3000, 300.0, 60, 2, Fill::kRamp, false},
      {21845, 5.0, 20, 0, Fill::kRamp, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lights << " lights, " << c.amps << " A, " << c.maPerChannel << " mA, idle "
                                    << c.maIdle << " mA, fill " << static_cast<int>(c.fill));
    const PowerLimit limit({c.amps, double(c.maPerChannel), double(c.maIdle)}, c.lights);
    const int64_t budget = std::llround(c.amps * 1000);
    const int64_t idle = static_cast<int64_t>(c.lights) * c.maIdle;
    const auto within = [&](uint64_t sum) {
      return static_cast<int64_t>(sum) * c.maPerChannel + 255 * idle <= 255 * budget;
    };
    const uint64_t full = 255 * 3 * c.lights;
    const uint64_t cap = std::min<uint64_t>(full, static_cast<uint64_t>((255 * (budget - idle)) / c.maPerChannel));
    EXPECT_EQ(limit.cap(), cap);
    EXPECT_TRUE(within(cap));
    if (cap < full) {
      EXPECT_FALSE(within(cap + 1));
    }

    const std::vector<uint8_t> before = Make(c.fill, c.lights);
    std::vector<uint8_t> after = before;
    limit.Fit(after);
    const uint64_t sum = Sum(before);
    EXPECT_EQ(sum > cap, c.limited) << "the case's expectation is wrong";
    EXPECT_TRUE(within(Sum(after)));
    EXPECT_LE(limit.Milliamps(Sum(after)), c.amps * 1000);
    if (!c.limited) {
      EXPECT_EQ(after, before);
      continue;
    }
    const uint32_t m = static_cast<uint32_t>((cap << 16) / sum);
    for (std::size_t i = 0; i < before.size(); ++i) {
      ASSERT_EQ(after[i], (before[i] * m) >> 16) << "byte " << i;
    }
    // Flooring loses less than one step per channel of the even scale.
    EXPECT_GT(Sum(after) + before.size(), cap);
  }
}

TEST(PowerLimit, ABudgetBelowTheIdleDrawSendsBlackAndSaysSo) {
  PowerLimit limit({0.5, 20, 1}, 1000);
  EXPECT_EQ(limit.warning(),
            "the power budget of 0.5 A is below what the 1000 lights draw when dark (1 A at 1 mA each): every frame "
            "goes out black");
  for (Fill fill : {Fill::kWhite, Fill::kBlack}) {
    std::vector<uint8_t> frame = Make(fill, 1000);
    limit.Apply(frame, SteadyClock::time_point{});
    EXPECT_EQ(frame, Make(Fill::kBlack, 1000));
  }
  const PowerState s = limit.State();
  EXPECT_EQ(s.limited, 2u);
  EXPECT_EQ(s.scale, 0.0);
  EXPECT_EQ(s.amps, 1.0);  // the idle draw: what cannot be cut
  EXPECT_EQ(PowerLimit({1, 20, 1}, 1000).warning(), "");
}

TEST(PowerLimit, RefusesSettingsOutOfRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    PowerSettings settings;
    const char* text;
  };
  const Case cases[] = {
      {{0, 20, 0}, "power budget 0 A is out of range: it must be above 0 and at most 100000"},
      {{-1, 20, 0}, "power budget -1 A is out of range: it must be above 0 and at most 100000"},
      {{nan, 20, 0}, "power budget nan A is out of range: it must be above 0 and at most 100000"},
      {{inf, 20, 0}, "power budget inf A is out of range: it must be above 0 and at most 100000"},
      {{1, 0, 0}, "draw per channel 0 mA is out of range: it must be above 0 and at most 10000"},
      {{1, 20000, 0}, "draw per channel 20000 mA is out of range: it must be above 0 and at most 10000"},
      {{1, 20, -0.5}, "idle draw per light -0.5 mA is out of range: it must be from 0 to 10000"},
      {{1, 20, nan}, "idle draw per light nan mA is out of range: it must be from 0 to 10000"},
  };
  for (const Case& c : cases) EXPECT_THROW_MSG(PowerLimit(c.settings, 10), SendError, c.text);
}

// Limiting begins with the first frame scaled down and ends once none was
// for five seconds; the share covers the last minute of frames.
TEST(PowerLimit, CountsFramesAndTellsWhenLimitingBeginsAndEnds) {
  PowerLimit limit({1, 20, 0}, 100);  // white needs 6 A
  const SteadyClock::time_point t0{std::chrono::hours(1000)};
  std::vector<std::string> lines;
  // Two frames a second: white for the first 30 s, then black for 60 s.
  for (int i = 0; i < 180; ++i) {
    std::vector<uint8_t> frame = Make(i < 60 ? Fill::kWhite : Fill::kBlack, 100);
    const SteadyClock::time_point at = t0 + i * 500ms;
    if (const std::optional<std::string> line = limit.Apply(frame, at)) lines.push_back(*line);
    if (i == 119) {
      const PowerState s = limit.State();
      EXPECT_DOUBLE_EQ(s.shareLastMinute, 0.5);  // seconds 0..59 of which 0..29 were white
      EXPECT_FALSE(s.limiting);
    }
    if (i == 59) {
      const PowerState s = limit.State();
      EXPECT_TRUE(s.limiting);
      EXPECT_EQ(s.scale, 10922.0 / 65536);  // floor(12750 * 2^16 / 76500)
      EXPECT_DOUBLE_EQ(s.amps, 300 * 42 * 20 / 255.0 / 1000);  // every byte 255 * 10922 >> 16 = 42
      EXPECT_EQ(s.demandAmps, 6.0);
    }
  }
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "power limiting began at 16 %");
  EXPECT_EQ(lines[1], "power limiting ended (it lasted 29.5 s, lowest 16 %)");
  const PowerState s = limit.State();
  EXPECT_EQ(s.budgetAmps, 1.0);
  EXPECT_EQ(s.frames, 180u);
  EXPECT_EQ(s.limited, 60u);
  EXPECT_EQ(s.lowestScale, 10922.0 / 65536);
  EXPECT_EQ(s.scale, 1.0);
  EXPECT_EQ(s.amps, 0.0);
  EXPECT_EQ(s.shareLastMinute, 0.0);
  EXPECT_EQ(ScalePercent(s.lowestScale), "16 %");
}

// A frame that hovers at the budget, over and under by turns, is one
// stretch of limiting, not a line a frame.
TEST(PowerLimit, AFrameHoveringAtTheBudgetIsOneStretch) {
  PowerLimit limit({6, 20, 0}, 100);
  std::vector<std::string> lines;
  for (int i = 0; i < 400; ++i) {
    std::vector<uint8_t> frame = Make(Fill::kWhite, 100);
    if (i % 2 == 0) frame[0] = 254;  // 6 A less a hair
    if (i % 2 == 1) frame.push_back(1);  // a hair over
    if (const std::optional<std::string> line = limit.Apply(frame, SteadyClock::time_point{} + i * 25ms)) {
      lines.push_back(*line);
    }
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "power limiting began at 99 %");
  EXPECT_EQ(limit.State().limited, 200u);
}

// --- the zone's level ---------------------------------------------------------

// Every byte value in each of the three channels.
std::vector<pixel> AllLevels() {
  std::vector<uint8_t> rgb;
  for (int v = 0; v < 256; ++v) {
    rgb.insert(rgb.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v * 3)});
  }
  return Pixels(rgb);
}

TEST(OutputCorrection, ALevelSendsAsABrightnessOfTheProduct) {
  const std::vector<pixel> pixels = AllLevels();
  const double levels[] = {1.0, 0.999, 0.5, 0.123456789, 1.0 / 3, 0.5, 2e-3, 0.0, 1.0, 0.7};
  for (double gamma : {1.0, 2.2, 0.45}) {
    for (double brightness : {1.0, 0.8, 0.3}) {
      const CorrectionSettings settings{brightness, gamma, ColorOrder::kGrb};
      OutputCorrection correction(ColorCorrection(settings), std::nullopt, pixels.size());
      std::vector<uint8_t> wire, expected;
      OutputFrame frame;
      frame.pixels = &pixels;
      // The levels of a fade as well, each one made afresh.
      std::vector<double> all(std::begin(levels), std::end(levels));
      for (int i = 0; i <= 200; ++i) all.push_back(i / 200.0);
      for (double level : all) {
        frame.level = level;
        EXPECT_FALSE(correction.Apply(frame, wire));
        ColorCorrection({brightness * level, gamma, ColorOrder::kGrb}).Apply(pixels, expected);
        ASSERT_EQ(wire, expected) << "gamma " << gamma << " brightness " << brightness << " level " << level;
      }
    }
  }
}

TEST(OutputCorrection, LevelsOutsideTheRangeAreItsEnds) {
  const std::vector<pixel> pixels = AllLevels();
  const ColorCorrection base({0.8, 2.2, ColorOrder::kRgb});
  OutputCorrection correction(base, std::nullopt, pixels.size());
  std::vector<uint8_t> full, black(3 * pixels.size(), 0), wire;
  base.Apply(pixels, full);
  struct Case {
    double level;
    const std::vector<uint8_t>& expected;
  };
  const Case cases[] = {{0.0, black},    {-0.5, black}, {std::numeric_limits<double>::quiet_NaN(), black},
                        {1.5, full},     {std::numeric_limits<double>::infinity(), full},
                        {-std::numeric_limits<double>::infinity(), black}};
  OutputFrame frame;
  frame.pixels = &pixels;
  for (const Case& c : cases) {
    frame.level = c.level;
    correction.Apply(frame, wire);
    EXPECT_EQ(wire, c.expected) << c.level;
  }
}

// The power limit sees the bytes after the level: a dimmed zone may fit
// where the full one would not.
TEST(OutputCorrection, ThePowerLimitCutsTheDimmedBytes) {
  const std::size_t lights = 100;
  const std::vector<pixel> white = Pixels(Make(Fill::kWhite, lights));
  const PowerSettings power{3, 20, 0};  // white needs 6 A
  OutputCorrection correction(ColorCorrection({1.0, 2.2, ColorOrder::kRgb}), power, lights);
  const PowerLimit reference(power, lights);
  OutputFrame frame;
  frame.pixels = &white;
  std::vector<uint8_t> wire, expected;
  for (double level : {1.0, 0.75, 0.49, 0.25}) {
    frame.level = level;
    const std::optional<std::string> line = correction.Apply(frame, wire);
    ColorCorrection({level, 2.2, ColorOrder::kRgb}).Apply(white, expected);
    const bool over = Sum(expected) > reference.cap();
    reference.Fit(expected);
    EXPECT_EQ(wire, expected) << level;
    EXPECT_EQ(over, level > 0.5) << level;
    if (level == 1.0) {
      EXPECT_EQ(line, "power limiting began at 50 %");
    }
  }
  EXPECT_EQ(correction.LimitState()->limited, 2u);
  EXPECT_FALSE(OutputCorrection(ColorCorrection(), std::nullopt, 1).LimitState());
}

// --- an output with a power limit ---------------------------------------------

TEST(OpcOutput, SendsFramesCutToItsBudgetAndReportsLimiting) {
  send_test::FakeController controller;
  ASSERT_TRUE(controller.ok());
  std::vector<std::string> lines;
  const std::size_t lights = 50;
  OpcOutput::Options o;
  o.address = ParseOpcAddress("127.0.0.1:" + std::to_string(controller.port()) + "/1");
  o.lights = lights;
  o.correction = ColorCorrection({0.9, 1.0, ColorOrder::kBgr});
  // 100 mA idle, so 11475 of white's 150 * 229 = 34350: 33 %
  o.power = PowerSettings{1, 20, 2};
  o.report = [&](const std::string& line) { lines.push_back(line); };
  OpcOutput out(o);
  const std::vector<pixel> frames[] = {Pixels(Make(Fill::kBlack, lights)), Pixels(Make(Fill::kWhite, lights))};
  std::vector<std::vector<uint8_t>> expected;
  const PowerLimit reference(*o.power, lights);
  for (const std::vector<pixel>& pixels : frames) {
    expected.emplace_back();
    o.correction.Apply(pixels, expected.back());
    reference.Fit(expected.back());
    OutputFrame frame;
    frame.pixels = &pixels;
    const auto limit = SteadyClock::now() + 20s;
    const std::size_t want = expected.size();
    while (controller.messages.size() < want && SteadyClock::now() < limit) {
      frame.at = SteadyClock::now();
      out.Send(frame);
      controller.Poll();
    }
    ASSERT_GE(controller.messages.size(), want);
    EXPECT_EQ(controller.messages.back().data, expected.back());
  }
  const std::string prefix = "OPC 127.0.0.1:" + std::to_string(controller.port()) + " channel 1: ";
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), prefix + "power limiting began at 33 %");
  const OutputState state = out.State();
  ASSERT_TRUE(state.power);
  EXPECT_TRUE(state.power->limiting);
  EXPECT_EQ(state.power->budgetAmps, 1.0);
  EXPECT_GT(state.power->limited, 0u);
}

}  // namespace
