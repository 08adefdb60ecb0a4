/*
 * The tests drive a ColorGenerator through its settings and check the colour it gives for an
 * index. Outside Solid an index is read in steps of 256: the quotient picks a pattern character or
 * a palette colour, the remainder is the position within that step. Setting callbacks rebuild the
 * loop, and a counting host records how often it was told. The last tests compare a precomputed
 * loop table with GetColor and check that direct writes to fields withdraw it until
 * RefreshLoopTable runs. pretty_colors is global, so a test that alters it must restore it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/ColorGenerator.h"
#include "framework/Mode.h"

#include "tests/support/CountingController.h"
#include "tests/support/ExpectThrowMsg.h"

namespace {

using Strings = std::vector<std::string>;

using test_support::CountingController;

// The colour wheel is the reference for the default pattern.
class Wheel final : public Mode {
 public:
  // No settings are needed, as the tests call nothing but colorwheel on this mode.
  std::vector<Parameter*> GetModeParameters() override { return {}; }
};

// std::to_string turns the small channel values into ints, so they print as numbers and not as
// characters.
std::string Show(RGB_t c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

class ColorGeneratorTest : public ::testing::Test {
 protected:
  // Selects a colour mode as the host would, and returns how often the host
  // was told.
  int select(const std::string& mode) {
    // The count is taken before the change, because the constructor and earlier settings have
    // already told the host.
    const int before = host.calls;
    generator.color_mode.from_string(mode);
    return host.calls - before;
  }

  // Gives the names in the order GetParameters lists them; the comparisons depend on that order.
  Strings listed() {
    Strings names;
    for (const Parameter* p : generator.GetParameters()) names.push_back(p->name);
    return names;
  }

  void expectColors(const std::vector<std::pair<uint32_t, RGB_t>>& cases) {
    for (const auto& c : cases) {
      EXPECT_EQ(generator.GetColor(c.first), c.second)
          << "index " << c.first << " gave " << Show(generator.GetColor(c.first));
    }
  }

  // Compares indexes that lie one loop apart. The samples sit on and beside step edges and near
  // the ends of the 3328 and 4096 loops used here.
  void expectPeriodic() {
    const uint32_t length = generator.LoopLength();
    for (uint32_t i : {0u, 1u, 255u, 256u, 700u, 3327u, 4095u, 100000u}) {
      ASSERT_EQ(generator.GetColor(i), generator.GetColor(i + length)) << "index " << i;
    }
    (void)generator.GetColor(4294967295u);
  }

  // Members are constructed in the order of their declaration. The generator is given the host and
  // tells it once while being constructed, so the host must come first.
  CountingController host;
  ColorGenerator generator{host};
  Wheel wheel;
};

// The order matters as much as the colours: Chasers and the default "Color n" settings take them
// by position.
TEST(ColorPalettes, Globals) {
  EXPECT_EQ(black, (RGB_t{0, 0, 0}));
  const std::vector<RGB_t> expected = {
      {255, 0, 0},   {0, 255, 0},   {0, 0, 255},   {255, 127, 0}, {127, 255, 0},
      {127, 0, 255}, {255, 0, 127}, {0, 255, 127}, {0, 127, 255}, {0, 255, 255},
      {255, 0, 255}, {255, 255, 0}, {170, 170, 170}};
  EXPECT_EQ(pretty_colors, expected);
}

TEST_F(ColorGeneratorTest, StateAfterConstruction) {
  // Construction itself tells the host once, which is why the later tests count from 1.
  EXPECT_EQ(host.calls, 1);
  EXPECT_EQ(generator.color_mode.value.get<std::string>(), "Transitions");
  EXPECT_EQ(generator.color_mode.options, (Strings{"Transitions", "Chasers", "Solid", "Colors"}));
  // Five entries fit one OnSelected key for each of the four modes plus the single OnChange key.
  EXPECT_EQ(generator.color_mode.changeCallbacks.size(), 5u);
  EXPECT_EQ(listed(), (Strings{"Color Mode", "moves", "Channel offset"}));
  // Three pattern characters of 256 indexes each make 768.
  EXPECT_EQ(generator.LoopLength(), 768u);
  EXPECT_EQ(generator.colors[12].value.get<RGB_t>(), (RGB_t{170, 170, 170}));
  EXPECT_EQ(generator.colors[13].value.get<RGB_t>(), black);
  // The palette has 13 colours for 16 settings, so the last three start black. Each colour exists
  // twice, as a setting and as the plain value in color_values, and both must agree.
  for (std::size_t i = 0; i < 16; ++i) {
    const RGB_t expected = i < 13 ? pretty_colors[i] : black;
    EXPECT_EQ(generator.colors[i].value.get<RGB_t>(), expected) << i;
    EXPECT_EQ(generator.color_values[i], expected) << i;
  }
  EXPECT_EQ(generator.solid_color, (RGB_t{255, 255, 255}));
  EXPECT_EQ(generator.color_count, 2);
}

TEST_F(ColorGeneratorTest, EverySettingIsDeclaredAsListed) {
  struct Expected {
    const Parameter* p;
    std::string name;
    ParameterKind kind;
    double min;
    double max;
  };
  std::vector<Expected> expected = {
      {&generator.color_mode, "Color Mode", ParameterKind::Options, 0, 0},
      {&generator.moves, "moves", ParameterKind::Options, -2, 2},
      {&generator.channel_offset, "Channel offset", ParameterKind::Int, -2, 2},
      {&generator.solid, "Solid", ParameterKind::Color, 0, 0},
      {&generator.count, "Count", ParameterKind::Int, 2, 16},
  };
  // "moves" has no range of its own; its bounds stay those of the default record.
  expected[1].min = expected[1].max = 0;
  const Strings colorNames = {"Color 1", "Color 2",  "Color 3",  "Color 4",  "Color 5",  "Color 6",
                              "Color 7", "Color 8",  "Color 9",  "Color 10", "Color 11", "Color 12",
                              "Color 13", "Color 14", "Color 15", "Color 16"};
  for (std::size_t i = 0; i < 16; ++i) {
    expected.push_back({&generator.colors[i], colorNames[i], ParameterKind::Color, 0, 0});
  }
  for (const Expected& e : expected) {
    EXPECT_EQ(e.p->name, e.name);
    EXPECT_EQ(e.p->kind, e.kind) << e.name;
    EXPECT_EQ(e.p->group, "Color") << e.name;
    EXPECT_TRUE(e.p->admin) << e.name;
    EXPECT_EQ(e.p->min, e.min) << e.name;
    EXPECT_EQ(e.p->max, e.max) << e.name;
  }
  EXPECT_EQ(generator.channel_offset.value.get<int>(), 1);
  EXPECT_EQ(generator.count.value.get<int>(), 2);
  EXPECT_EQ(generator.solid.value.get<RGB_t>(), (RGB_t{255, 255, 255}));

  // Backslashes are doubled in the source, so "_/\\" is a pattern of three characters. The lengths
  // checked further down catch a lost or extra backslash.
  const Strings moves = {
      "_/\\",       "_\\/",       "-\\/",      "-/\\",        "__/",      "__\\",   "--/",
      "\\\\-",      "\\\\_",      "//-",       "//_",         "_/-",      "-\\_",   "/--\\__",
      "/-\\___",    "/\\____",    "/----\\",   "/-__-\\",     "-_\\/_-",  "\\\\__//",
      "//--\\\\",   "/\\/\\__",   "__\\_\\\\", "/\\_______",  "/-\\______",
      "/\\_/\\____", ""};
  EXPECT_EQ(generator.moves.options, moves);
  EXPECT_EQ(generator.moves.value.get<std::string>(), "_/\\");
  const std::vector<std::size_t> lengths = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 6,
                                            6, 6, 6, 6, 6, 6, 6, 6, 6, 9, 9, 9, 0};
  // Asserted rather than expected, because the loop below indexes both lists by the same position.
  ASSERT_EQ(generator.moves.options.size(), lengths.size());
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    EXPECT_EQ(generator.moves.options[i].size(), lengths[i]) << "pattern " << i + 1;
  }
}

TEST_F(ColorGeneratorTest, DefaultPatternIsTheColorWheel) {
  // Two full loops, so the step from index 767 back to the start of the pattern is covered as
  // well.
  for (uint32_t i = 0; i < 768 * 2; ++i) {
    ASSERT_EQ(generator.GetColor(i), wheel.colorwheel(i)) << "index " << i;
  }
  // With "_/\" and offset 1, red reads the first character, green the second and blue the third.
  // At index 128 '_' gives 0, '/' gives 128 and '\' gives 255 - 128 = 127. At 256 each channel has
  // moved on by one character: '/' starts at 0, '\' at 255 and '_' stays 0.
  expectColors({{0, {0, 0, 255}}, {128, {0, 128, 127}}, {256, {0, 255, 0}}, {512, {255, 0, 0}},
                {767, {0, 0, 255}}, {768, {0, 0, 255}}});
  EXPECT_EQ(generator.GetColor(4294967295u), wheel.colorwheel(4294967295u));
  expectPeriodic();
}

TEST_F(ColorGeneratorTest, ChannelOffsets) {
  struct Case {
    int offset;
    RGB_t atZero;
  };
  // Green is one offset away from red and blue two. With -1 green reads position -1, which wraps
  // to 2, the '\' at 255, and blue reads -2, which wraps to 1, the '/' at 0. With 0 all three read
  // the '_'.
  for (const Case& c : std::vector<Case>{{-1, {0, 255, 0}}, {-2, {0, 0, 255}}, {0, {0, 0, 0}},
                                         {2, {0, 255, 0}}, {1, {0, 0, 255}}}) {
    generator.channel_offset.setValue(c.offset, false);
    EXPECT_EQ(generator.GetColor(0), c.atZero) << "offset " << c.offset;
    EXPECT_EQ(generator.LoopLength(), 768u);
  }
  // Offsets congruent modulo the pattern length give the same colours,
  // however large: no channel position may overflow.
  for (int offset : {4, -2, 7, INT_MAX, INT_MIN, INT_MIN + 3}) {
    generator.channel_offset.setValue(offset, false);
    for (uint32_t i = 0; i < 768; ++i) {
      ASSERT_EQ(generator.GetColor(i), wheel.colorwheel(i)) << "offset " << offset << " index " << i;
    }
  }
  // Changing the offset rebuilds the colours without telling the host; the one call is from
  // construction.
  EXPECT_EQ(host.calls, 1);
}

TEST_F(ColorGeneratorTest, LargeOffsetsOnASixStepPattern) {
  generator.moves.from_string("/--\\__");
  std::vector<RGB_t> reference;
  // The offsets must stand in the same order as the large ones below, since the two lists of
  // colours are compared element by element.
  for (int offset : {1, -2}) {
    generator.channel_offset.setValue(offset, false);
    for (uint32_t i = 0; i < 1536; i += 17) reference.push_back(generator.GetColor(i));
  }
  std::vector<RGB_t> large;
  for (int offset : {INT_MAX, INT_MIN}) {  // INT_MAX = 1 and INT_MIN = -2 modulo 6
    generator.channel_offset.setValue(offset, false);
    for (uint32_t i = 0; i < 1536; i += 17) large.push_back(generator.GetColor(i));
  }
  EXPECT_EQ(large, reference);
}

TEST_F(ColorGeneratorTest, ShortAndLongPatternsFollowTheSameRule) {
  // Short patterns are looked up from a table of their loop, long ones are
  // computed step by step: "_/\" repeated 22 times (66 steps) must still be
  // the colour wheel, and both must wrap a loop length set by "Count".
  std::string repeated;
  // Repeating the pattern leaves the colours as they were, but the loop grows to 66 * 256 = 16896
  // indexes.
  for (int k = 0; k < 22; ++k) repeated += "_/\\";
  generator.moves.from_string(repeated);
  ASSERT_EQ(generator.LoopLength(), 66u * 256u);
  for (uint32_t i = 0; i < 66 * 256; i += 5) {
    ASSERT_EQ(generator.GetColor(i), wheel.colorwheel(i)) << "index " << i;
  }
  for (const std::string& pattern : {std::string("_/\\"), repeated}) {
    generator.moves.from_string(pattern);
    // 4096 is not a multiple of 768, so the pattern is cut off at the wrap: index 4096 shows the
    // colour of index 0, where an unbroken wheel would be at 4096 % 768 = 256.
    generator.count.setValue(16, false);  // loop length 4096, whatever the pattern's
    ASSERT_EQ(generator.LoopLength(), 4096u);
    for (uint32_t i = 0; i < 3 * 4096; i += 7) {
      ASSERT_EQ(generator.GetColor(i), wheel.colorwheel(i % 4096)) << pattern.size() << " " << i;
    }
    // Back to 2, so that setting 16 in the next pass is a change again. An unforced setValue with
    // the same value runs no callback and would leave the new pattern's own loop length in place.
    generator.count.setValue(2, false);
  }
}

TEST_F(ColorGeneratorTest, ConstantPatternGivesConstantChannels) {
  // '-' is a constant 255 and '_' a constant 0. On the second step red reads the '_', green the
  // last '-' and blue wraps to the first '-', which gives (0, 255, 255).
  generator.moves.from_string("-_-");
  for (uint32_t i = 0; i < 256; ++i) {
    ASSERT_EQ(generator.GetColor(i), (RGB_t{255, 0, 255})) << i;
    ASSERT_EQ(generator.GetColor(256 + i), (RGB_t{0, 255, 255})) << i;
    ASSERT_EQ(generator.GetColor(512 + i), (RGB_t{255, 255, 0})) << i;
  }
}

TEST_F(ColorGeneratorTest, MovesSetsTheOffsetRangeAndTheLoop) {
  // The pattern has nine characters, so offsets reach 9 - 1 = 8 either way and the loop is 9 * 256
  // = 2304.
  generator.moves.from_string("/-\\______");
  EXPECT_EQ(host.calls, 2);
  EXPECT_EQ(generator.channel_offset.min, -8.0);
  EXPECT_EQ(generator.channel_offset.max, 8.0);
  EXPECT_EQ(generator.LoopLength(), 2304u);
  expectPeriodic();

  generator.channel_offset.from_string("8");
  generator.moves.from_string("_/\\");
  // The count went from 2 to 3 across two changes: the pattern tells the host, the offset does
  // not.
  EXPECT_EQ(host.calls, 3);
  EXPECT_EQ(generator.channel_offset.min, -2.0);
  EXPECT_EQ(generator.channel_offset.max, 2.0);
  // A shorter pattern narrows the bounds but does not clamp the stored offset; 8 stays and is
  // reduced when colours are computed.
  EXPECT_EQ(generator.channel_offset.value.get<int>(), 8);
  EXPECT_EQ(generator.LoopLength(), 768u);
  // 8 steps ahead on three steps is two ahead, one behind.
  EXPECT_EQ(generator.GetColor(0), (RGB_t{0, 255, 0}));

  generator.moves.from_string("x/");  // any text is a pattern
  EXPECT_EQ(generator.LoopLength(), 512u);
  EXPECT_EQ(generator.channel_offset.max, 1.0);
  // Index 300 is 44 into the second step. All channels read the same '/' there, so each is 44.
  EXPECT_EQ(generator.GetColor(300), (RGB_t{44, 44, 44}));  // offset 8 is 0 on two steps
}

TEST_F(ColorGeneratorTest, EmptyPatternKeepsTheLoopAndColors) {
  generator.moves.from_string("/\\_/\\____");
  std::vector<RGB_t> before;
  for (uint32_t i = 0; i < 2304; i += 7) before.push_back(generator.GetColor(i));
  const int calls = host.calls;
  generator.moves.from_string("");
  // The host is told about the empty pattern even though neither the loop nor the colours change.
  EXPECT_EQ(host.calls, calls + 1);
  EXPECT_EQ(generator.LoopLength(), 2304u);
  EXPECT_EQ(generator.channel_offset.min, 0.0);
  EXPECT_EQ(generator.channel_offset.max, 0.0);
  std::vector<RGB_t> after;
  for (uint32_t i = 0; i < 2304; i += 7) after.push_back(generator.GetColor(i));
  EXPECT_EQ(after, before);
  generator.channel_offset.from_string("-1");  // nothing to rebuild from
  EXPECT_EQ(generator.LoopLength(), 2304u);
}

TEST_F(ColorGeneratorTest, PatternLongerThanAThirtyTwoBitLoop) {
  // 256 steps per character no longer fit 32 bits: the loop stops at the
  // last whole step that does, and channel positions still wrap the pattern.
  std::string pattern(16777217, '_');
  pattern[0] = '/';
  pattern.back() = '-';
  generator.moves.setValue(pattern, false);
  EXPECT_EQ(generator.LoopLength(), 0xFFFFFF00u);
  EXPECT_EQ(generator.channel_offset.max, 16777216.0);
  EXPECT_EQ(generator.GetColor(5), (RGB_t{5, 0, 0}));
  // 0xFFFFFF05 is 5 past the end of the loop and so repeats index 5.
  EXPECT_EQ(generator.GetColor(0xFFFFFF05u), (RGB_t{5, 0, 0}));
  generator.channel_offset.setValue(-1, false);
  // Offset -1 wraps green to the last character, the '-' set above, and not to the last one inside
  // the shortened loop, which is '_'. Blue reads the '_' before it.
  EXPECT_EQ(generator.GetColor(5), (RGB_t{5, 255, 0}));
  EXPECT_EQ(generator.GetColor(4294967295u), (RGB_t{255, 255, 0}));
}

TEST_F(ColorGeneratorTest, Chasers) {
  EXPECT_EQ(select("Chasers"), 1);
  EXPECT_EQ(listed(), (Strings{"Color Mode"}));
  EXPECT_EQ(generator.LoopLength(), 3328u);
  // Each colour fades to black over its 256 indexes. Index 896 is 3 * 256 + 128, so (255, 127, 0)
  // is scaled by 127 / 255: 255 becomes 127, and 127 becomes 63 after rounding down.
  expectColors({{0, {255, 0, 0}}, {255, {0, 0, 0}}, {256, {0, 255, 0}}, {896, {127, 63, 0}},
                {3072, {170, 170, 170}}, {3328, {255, 0, 0}}});
  for (uint32_t k = 0; k < 13; ++k) {
    EXPECT_EQ(generator.GetColor(256 * k), pretty_colors[k]) << k;
    EXPECT_EQ(generator.GetColor(256 * k + 255), black) << k;
  }
  expectPeriodic();
  // Selecting the mode that is already active is no change, so the host hears nothing.
  EXPECT_EQ(select("Chasers"), 0);
}

TEST_F(ColorGeneratorTest, ChasersStayInsideThePaletteWhateverTheLoop) {
  select("Chasers");
  generator.count.setValue(16, false);  // sets a loop of 16 steps over 13 colours
  ASSERT_EQ(generator.LoopLength(), 4096u);
  EXPECT_EQ(generator.GetColor(13 * 256), pretty_colors[0]);
  // Step 15 lies beyond the 13 colours and wraps to 15 - 13 = 2.
  EXPECT_EQ(generator.GetColor(15 * 256), pretty_colors[2]);
  generator.loop_length = 0;  // never divided by: the whole index range is one loop
  EXPECT_EQ(generator.GetColor(13 * 256), pretty_colors[0]);
  // The last index is 255 into its step, where the fade has reached black whichever colour the
  // step has.
  EXPECT_EQ(generator.GetColor(4294967295u), black);
  for (uint32_t i = 0; i < 20000; i += 97) (void)generator.GetColor(i);
}

TEST_F(ColorGeneratorTest, Solid) {
  EXPECT_EQ(select("Solid"), 1);
  EXPECT_EQ(generator.LoopLength(), 1u);
  EXPECT_EQ(listed(), (Strings{"Color Mode", "Solid"}));
  for (uint32_t i : {0u, 1u, 767u, 4294967295u}) EXPECT_EQ(generator.GetColor(i), (RGB_t{255, 255, 255}));
  // The setting's callback copies the colour to solid_color, and GetColor follows it.
  generator.solid.from_string("#123456");
  EXPECT_EQ(generator.solid_color, (RGB_t{0x12, 0x34, 0x56}));
  EXPECT_EQ(generator.GetColor(9), (RGB_t{0x12, 0x34, 0x56}));
  expectPeriodic();
}

TEST_F(ColorGeneratorTest, Colors) {
  EXPECT_EQ(select("Colors"), 1);
  EXPECT_EQ(generator.LoopLength(), 512u);
  EXPECT_EQ(listed(), (Strings{"Color Mode", "Count", "Color 1", "Color 2"}));
  // Each step blends one colour into the next, and the last blends back into the first. At 128 red
  // has dropped to 255 - 128 = 127 and green has risen to 128; at 511 the second step ends on red
  // again.
  expectColors({{0, {255, 0, 0}}, {128, {127, 128, 0}}, {255, {0, 255, 0}}, {256, {0, 255, 0}},
                {384, {128, 127, 0}}, {511, {255, 0, 0}}, {512, {255, 0, 0}}});
  expectPeriodic();

  generator.colors[1].from_string("#0000FF");
  EXPECT_EQ(generator.GetColor(256), (RGB_t{0, 0, 255}));

  const int calls = host.calls;
  generator.count.from_string("5");
  EXPECT_EQ(host.calls, calls + 1);
  EXPECT_EQ(generator.LoopLength(), 1280u);
  // The list holds just as many colours as are in use, so it grows with the count.
  EXPECT_EQ(listed(),
            (Strings{"Color Mode", "Count", "Color 1", "Color 2", "Color 3", "Color 4", "Color 5"}));
  EXPECT_EQ(generator.GetColor(4 * 256 + 255), pretty_colors[0]);
  expectPeriodic();
}

// The setting keeps whatever was stored, while color_count, the loop length and the list use the
// value limited to 2 to 16. INT_MIN and INT_MAX check that limiting comes before the
// multiplication by 256.
TEST_F(ColorGeneratorTest, CountOutsideItsRangeIsClampedWhereUsed) {
  select("Colors");
  struct Case {
    int stored;
    int used;
  };
  for (const Case& c : std::vector<Case>{
           {0, 2}, {1, 2}, {-5, 2}, {17, 16}, {INT_MAX, 16}, {INT_MIN, 2}, {16, 16}, {3, 3}}) {
    generator.count.setValue(c.stored, false);
    EXPECT_EQ(generator.count.value.get<int>(), c.stored);
    EXPECT_EQ(generator.color_count, c.used) << c.stored;
    EXPECT_EQ(generator.LoopLength(), 256u * static_cast<uint32_t>(c.used)) << c.stored;
    // The two extra entries are the mode and the count.
    EXPECT_EQ(listed().size(), 2u + static_cast<std::size_t>(c.used)) << c.stored;
    for (uint32_t i = 0; i < 5000; i += 61) (void)generator.GetColor(i);
    (void)generator.GetColor(4294967295u);
  }
  // A count written straight into the record is brought into range too.
  generator.color_count = 0;
  EXPECT_EQ(generator.GetColor(256), pretty_colors[1]);
  EXPECT_EQ(listed().size(), 4u);
  generator.color_count = 1000;
  // The loop length is still 768 from the last case, a count of 3. Wrapping by it would bring
  // index 3840 back to the first colour; black, the sixteenth, shows that this mode wraps by its
  // number of colours.
  EXPECT_EQ(generator.GetColor(15 * 256), black);
  EXPECT_EQ(listed().size(), 18u);
}

TEST_F(ColorGeneratorTest, CountChangesTheLoopInEveryMode) {
  generator.count.from_string("16");
  EXPECT_EQ(generator.LoopLength(), 4096u);
  // Transitions wraps the longer loop onto its three steps.
  for (uint32_t i = 0; i < 4096 + 512; i += 5) {
    ASSERT_EQ(generator.GetColor(i), wheel.colorwheel(i % 4096)) << i;
  }
}

TEST_F(ColorGeneratorTest, ZeroLoopLengthIsNeverDividedBy) {
  generator.loop_length = 0;
  for (uint32_t i : {0u, 768u, 1000u, 4294967295u}) {
    EXPECT_EQ(generator.GetColor(i), wheel.colorwheel(i)) << i;
  }
}

// A mode without a callback of its own leaves the generator as Solid had set it, yet the host is
// still told.
TEST_F(ColorGeneratorTest, UnknownModeKeepsColorsAndListsOnlyTheMode) {
  select("Solid");
  EXPECT_EQ(select("Rainbow"), 1);
  EXPECT_EQ(generator.LoopLength(), 1u);
  EXPECT_EQ(generator.GetColor(77), (RGB_t{255, 255, 255}));
  EXPECT_EQ(listed(), (Strings{"Color Mode"}));
  EXPECT_EQ(select("Transitions"), 1);
  EXPECT_EQ(generator.LoopLength(), 768u);
  // Forced, so the host is told although the mode is unchanged. The five calls are construction,
  // Solid, Rainbow, Transitions and this one.
  generator.color_mode.setValue(std::string("Transitions"), true);
  EXPECT_EQ(host.calls, 5);
}

TEST_F(ColorGeneratorTest, SettingsOfAnotherAlternativeFailWithoutHarm) {
  const RGB_t at300 = generator.GetColor(300);
  // The int is stored before the callback fails to read it as text. The exception leaves the
  // offset's bounds as they were and comes before the host is told.
  EXPECT_THROW_MSG(generator.moves.setValue(5, false), mapbox::util::bad_variant_access,
                   "in get<T>()");
  EXPECT_EQ(generator.channel_offset.max, 2.0);
  EXPECT_EQ(host.calls, 1);
  // Puts text back, since the offset's callback may need the pattern next.
  generator.moves.setValue(std::string("_/\\"), false);

  EXPECT_THROW_MSG(generator.channel_offset.setValue(std::string("1"), false),
                   mapbox::util::bad_variant_access, "in get<T>()");
  EXPECT_EQ(generator.LoopLength(), 768u);
  EXPECT_EQ(generator.GetColor(300), at300);

  EXPECT_THROW_MSG(generator.color_mode.setValue(2, false), mapbox::util::bad_variant_access,
                   "in get<T>()");
  // The mode now holds an int, so building the list, which reads it as text, throws as well.
  // GetColor does not read that setting and still answers.
  EXPECT_THROW_MSG(generator.GetParameters(), mapbox::util::bad_variant_access, "in get<T>()");
  EXPECT_EQ(generator.GetColor(300), at300);
}

TEST_F(ColorGeneratorTest, ConcurrentReadersSeeTheSameColors) {
  select("Colors");
  generator.count.from_string("7");
  std::vector<RGB_t> expected;
  for (uint32_t i = 0; i < 4096; ++i) expected.push_back(generator.GetColor(i));
  // Sized before the threads start, so the references they hold stay valid. Each reader writes to
  // its own list, and no setting changes while they run.
  std::vector<std::vector<RGB_t>> seen(4);
  std::vector<std::thread> readers;
  for (auto& out : seen) {
    readers.emplace_back([this, &out] {
      for (uint32_t i = 0; i < 4096; ++i) out.push_back(generator.GetColor(i));
    });
  }
  for (auto& reader : readers) reader.join();
  for (const auto& out : seen) EXPECT_EQ(out, expected);
}

}  // namespace

// The loop table a built-in palette keeps for a mode's vectorised loop must
// give GetColor's colour at every index, in every mode and after every kind
// of change, and must never be offered once the fields it was made from
// changed behind its back.
class LoopTableTest : public ColorGeneratorTest {
 protected:
  // Whether a table is offered; if so, it is compared with GetColor.
  bool tableMatches() {
    color_palette::LoopTable table;
    if (!color_palette::CurrentLoopTable(generator, &table)) return false;
    EXPECT_GE(table.period, 1u);
    // Beside the step and loop edges these include 2147483648, where a signed index would turn
    // negative, and the first and last index of the final step.
    std::vector<uint32_t> indexes = {
        0u,    1u,    255u,   256u,   767u,        768u,        3327u,       3328u,
        4095u, 4096u, 65535u, 65536u, 2147483647u, 2147483648u, 4294967040u, 4294967295u};
    for (uint32_t i = 0; i < 3 * table.period && i < 200000; i += 7) indexes.push_back(i);
    for (uint32_t i : indexes) {
      // The table holds one packed colour for each index of a period, so any index is reduced by
      // the period first.
      const uint32_t c = table.colors[i % table.period];
      const RGB_t want = generator.GetColor(i);
      if (c != color_palette::Pack(want)) {
        ADD_FAILURE() << "index " << i << ": table " << std::hex << c << ", GetColor "
                      << Show(want);
        return true;
      }
    }
    return true;
  }
};

TEST_F(LoopTableTest, EveryModeOffersItsLoop) {
  struct Case {
    const char* what;
    std::function<void(ColorGenerator&)> setUp;
  };
  const Case cases[] = {
      {"default Transitions", [](ColorGenerator&) {}},
      {"six steps, offset -4",
       [](ColorGenerator& g) {
         g.moves.from_string(R"(/-__-\)");
         g.channel_offset.from_string("-4");
       }},
      {"a 200-step pattern",
       [](ColorGenerator& g) { g.moves.setValue(std::string(200, '/') + "-", false); }},
      {"Count changed under Transitions", [](ColorGenerator& g) { g.count.from_string("5"); }},
      {"Chasers", [](ColorGenerator& g) { g.color_mode.from_string("Chasers"); }},
      {"Count changed under Chasers",
       [](ColorGenerator& g) {
         g.color_mode.from_string("Chasers");
         g.count.from_string("3");
       }},
      {"Solid",
       [](ColorGenerator& g) {
         g.color_mode.from_string("Solid");
         g.solid.from_string("#123456");
       }},
      {"Colors, 2", [](ColorGenerator& g) { g.color_mode.from_string("Colors"); }},
      {"Colors, 16 and a new colour",
       [](ColorGenerator& g) {
         g.color_mode.from_string("Colors");
         g.count.from_string("16");
         g.colors[15].from_string("#FEDCBA");
       }},
      {"Colors, Count out of range",
       [](ColorGenerator& g) {
         g.color_mode.from_string("Colors");
         g.count.setValue(ParameterValue(99), false);
       }},
      {"empty pattern after a long one",
       [](ColorGenerator& g) {
         g.moves.from_string(R"(/\_/\____)");
         g.moves.from_string("");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new host and generator for each case keep settings from carrying over to the next.
    CountingController h;
    ColorGenerator g{h};
    c.setUp(g);
    color_palette::LoopTable table;
    ASSERT_TRUE(color_palette::CurrentLoopTable(g, &table));
    for (uint32_t i : {0u, 1u, 255u, 256u, 1000u, 3328u, 4096u, 51200u, 2147483648u, 4294967295u}) {
      EXPECT_EQ(table.colors[i % table.period], color_palette::Pack(g.GetColor(i))) << i;
    }
    // Two full periods, index by index, so the wrap from the last entry to the first is checked
    // too.
    for (uint32_t i = 0; i < 2 * table.period; ++i) {
      ASSERT_EQ(table.colors[i % table.period], color_palette::Pack(g.GetColor(i))) << i;
    }
  }
}

// Fields a host may write directly: the table is withdrawn until it is
// rebuilt, and is then right again.
TEST_F(LoopTableTest, StaleTablesAreNeverOffered) {
  struct Case {
    const char* what;
    const char* mode;
    std::function<void(ColorGenerator&)> write;
  };
  const Case cases[] = {
      {"loop_length under Transitions", "Transitions",
       [](ColorGenerator& g) { g.loop_length = 1000; }},
      {"loop_length under Chasers", "Chasers", [](ColorGenerator& g) { g.loop_length = 512; }},
      {"solid_color", "Solid",
       [](ColorGenerator& g) {
         g.solid_color = RGB_t{1, 2, 3};
       }},
      {"color_values", "Colors",
       [](ColorGenerator& g) {
         g.color_values[1] = RGB_t{9, 9, 9};
       }},
      {"color_count", "Colors", [](ColorGenerator& g) { g.color_count = 7; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountingController h;
    ColorGenerator g{h};
    g.color_mode.from_string(c.mode);
    color_palette::LoopTable table;
    ASSERT_TRUE(color_palette::CurrentLoopTable(g, &table));
    // Writes a field directly, so no callback runs that could rebuild the table. The generator
    // must notice the difference by itself when the table is next asked for.
    c.write(g);
    EXPECT_FALSE(color_palette::CurrentLoopTable(g, &table));
    color_palette::RefreshLoopTable(g);
    ASSERT_TRUE(color_palette::CurrentLoopTable(g, &table));
    for (uint32_t i = 0; i < 2 * table.period; ++i) {
      ASSERT_EQ(table.colors[i % table.period], color_palette::Pack(g.GetColor(i))) << i;
    }
  }
}

TEST_F(LoopTableTest, GlobalPaletteChangesWithdrawTheChasersTable) {
  generator.color_mode.from_string("Chasers");
  EXPECT_TRUE(tableMatches());
  // Saved because every generator shares this palette; leaving the change in place would alter the
  // colours other tests see.
  const std::vector<RGB_t> saved = pretty_colors;
  pretty_colors[4] = RGB_t{1, 1, 1};
  EXPECT_FALSE(tableMatches());
  color_palette::RefreshLoopTable(generator);
  EXPECT_TRUE(tableMatches());
  pretty_colors = saved;
  // The table was last built from the altered palette, so restoring the original makes it stale
  // again.
  EXPECT_FALSE(tableMatches());
}

TEST_F(LoopTableTest, NoTableForOtherGeneratorsOrHugeLoops) {
  // A replaced generator function has no loop the table could be built from, so even an explicit
  // refresh must not bring one back.
  generator.generator = [](uint32_t i) { return RGB_t{static_cast<uint8_t>(i), 0, 0}; };
  color_palette::RefreshLoopTable(generator);
  EXPECT_FALSE(tableMatches());

  CountingController h;
  ColorGenerator longLoop{h};
  longLoop.moves.setValue(std::string(300, '/'), false);  // 76800 indexes
  color_palette::LoopTable table;
  EXPECT_FALSE(color_palette::CurrentLoopTable(longLoop, &table));
  // A loop length of zero makes the whole 32-bit range one loop, which is far too long for a table
  // as well.
  longLoop.loop_length = 0;
  color_palette::RefreshLoopTable(longLoop);
  EXPECT_FALSE(color_palette::CurrentLoopTable(longLoop, &table));
}
