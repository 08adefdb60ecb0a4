/*
 * Tests what Mode gives its subclasses: a display name taken from the runtime type name, hooks
 * that leave the zone alone, and a colour wheel. Two minimal subclasses, one global and one in a
 * namespace, implement only GetModeParameters, so the rest of the behaviour comes from Mode.
 */
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "framework/Mode.h"

// A mode at namespace scope: its raw type name is "6Plasma".
class Plasma final : public Mode {
 public:
  std::vector<Parameter*> GetModeParameters() override { return {}; }
};

namespace inner {
class Shimmer final : public Mode {
 public:
  std::vector<Parameter*> GetModeParameters() override { return {}; }
};
}  // namespace inner

namespace {

TEST(ModeName, DerivedModeReportsItsIdentifier) {
  Plasma plasma;
  // typeid on a reference to a polymorphic base yields the dynamic type, so the name is the
  // subclass's.
  const Mode& asMode = plasma;
  EXPECT_STREQ(typeid(asMode).name(), "6Plasma");
  EXPECT_EQ(asMode.name(), "Plasma");
}

TEST(ModeName, ClassInNamespaceKeepsItsRawName) {
  inner::Shimmer shimmer;
  const Mode& asMode = shimmer;
  EXPECT_EQ(asMode.name(), typeid(shimmer).name());
  // The mangled name of a nested class starts with N rather than a digit, so there is no length
  // prefix to strip.
  EXPECT_EQ(asMode.name().front(), 'N');
}

// A leading "class " goes first, then leading digits. "class 6Plasma" therefore loses both, while
// "9class Plasma" loses only the 9.
TEST(ModeName, RawNameRules) {
  struct Case {
    std::string raw;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"6Plasma", "Plasma"},
      {"class Plasma", "Plasma"},
      {"class ", ""},
      {"class", "class"},
      {"class 6Plasma", "Plasma"},
      {"classX", "classX"},
      {"Class Plasma", "Class Plasma"},
      {"12ab3", "ab3"},
      {"17MultiThreadedMode", "MultiThreadedMode"},
      {"123", ""},
      {"", ""},
      {"0", ""},
      {"x9", "x9"},
      {" class Plasma", " class Plasma"},
      {"9class Plasma", "class Plasma"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Mode::DisplayName(c.raw), c.expected) << "raw name \"" << c.raw << "\"";
  }
}

TEST(ModeDefaults, HooksDoNothing) {
  Plasma plasma;
  Mode& mode = plasma;
  Scene scene;
  Zone zone;
  zone.pixels.resize(2);
  // A colour other than black makes an accidental clear visible.
  zone.pixels[0].color = RGB_t{1, 2, 3};
  mode.onEnter(scene, zone);
  mode.onFrame(zone, 12345u);
  mode.onExit();
  EXPECT_EQ(zone.pixels[0].color, (RGB_t{1, 2, 3}));
  EXPECT_EQ(zone.pixels.size(), 2u);
}

TEST(ModeColorwheel, KnownPositions) {
  struct Case {
    unsigned position;
    RGB_t expected;
  };
  // The position is taken modulo 768, then each block of 256 fades one channel into another. For
  // 1000 the remainder is 232, giving green 232 and blue 255 - 232 = 23.
  const std::vector<Case> cases = {
      {0, {0, 0, 255}},       {1, {0, 1, 254}},     {128, {0, 128, 127}},  {255, {0, 255, 0}},
      {256, {0, 255, 0}},     {384, {128, 127, 0}}, {511, {255, 0, 0}},    {512, {255, 0, 0}},
      {640, {127, 0, 128}},   {767, {0, 0, 255}},   {768, {0, 0, 255}},    {1000, {0, 232, 23}},
      {4294967295u, {0, 255, 0}},
  };
  Plasma plasma;
  for (const Case& c : cases) {
    const RGB_t got = plasma.colorwheel(c.position);
    EXPECT_EQ(got, c.expected) << "position " << c.position << " gave (" << int(got.r) << ", "
                               << int(got.g) << ", " << int(got.b) << ")";
  }
}

TEST(ModeColorwheel, BytesSumTo255AndRepeatEvery768) {
  Plasma plasma;
  for (unsigned p = 0; p < 768; ++p) {
    const RGB_t c = plasma.colorwheel(p);
    ASSERT_EQ(c.r + c.g + c.b, 255) << "position " << p;
    ASSERT_EQ(c, plasma.colorwheel(p + 768u)) << "position " << p;
    // This is the largest multiple that fits for every p: 4294966272 + 767 stays below 2^32, so
    // the unsigned sum does not wrap.
    ASSERT_EQ(c, plasma.colorwheel(p + 768u * 5592404u)) << "position " << p;
  }
}

}  // namespace
