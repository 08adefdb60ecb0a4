/*
 * Checks the plasma effect from its settings down to the bytes of each pixel. The small
 * conversions are tested against worked tables, the two samplers bit for bit against a reference,
 * and whole frames against reference colours built from the same settings. Rendering tests start a
 * frame first, since that fixes the origin of elapsed time, then render pixel ranges either
 * directly or through the thread pool. The reference takes its settings and palette from the
 * plasma under test, but elapsed time and roll are worked out by hand in each case, so an error in
 * the time arithmetic cannot hide in both.
 */
#include "plasma/Plasma.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "framework/Parameter.h"
#include "plasma/PlasmaKernel.h"
#include "tests/plasma/PlasmaTestSupport.h"

using plasma_kernel::BrightnessFactor;
using plasma_kernel::Dim;
using plasma_kernel::MakePlasmaFrame;
using plasma_kernel::PaletteIndex;
using plasma_kernel::PlasmaFrame;
using plasma_kernel::PlasmaSettings;
using plasma_kernel::RollOffset;
using plasma_kernel::RollPeriod;
using plasma_kernel::SamplePixelsFast;
using plasma_kernel::SamplePixelsScalar;
using plasma_test::Colors;
using plasma_test::CountingController;
using plasma_test::MakeZone;
using plasma_test::ReferenceColors;
using plasma_test::ReferenceFrame;

namespace {

// The order matters to the last test, which indexes this array: entry 0 is the scalar path and
// entry 1 the fast one.
constexpr Plasma::Path kPaths[] = {Plasma::Path::kScalar, Plasma::Path::kFast};

const char* PathName(Plasma::Path path) { return path == Plasma::Path::kFast ? "fast" : "scalar"; }

// Renders one frame on the calling thread, the way the pool does it for a
// single thread.
void RenderFrame(Plasma& plasma, Zone& zone, unsigned time) {
  // The start call must come first: on the first frame it stores the origin from which the range
  // call measures elapsed time.
  plasma.onFrameStart(time);
  plasma.onFrameRange(zone.pixels.begin(), zone.pixels.end(), time);
  plasma.onFrameEnd(time);
}

// Copies the current settings into a reference frame, so call it after setup has changed them.
// Elapsed time and roll are left for the caller to fill in. The palette function keeps a reference
// to the plasma, so the frame must not be used after the plasma is gone.
ReferenceFrame ReferenceOf(Plasma& plasma) {
  ReferenceFrame f;
  f.scale = plasma.scale.value.get<double>();
  f.colorChangeRate = plasma.colorChangeRate.value.get<double>();
  f.brightnessChangeRate = plasma.brightnessChangeRate.value.get<double>();
  f.fullBright = plasma.fullBright.value.get<double>();
  f.fullDark = plasma.fullDark.value.get<double>();
  f.loopLength = plasma.colorGenerator.LoopLength();
  f.palette = [&plasma](uint32_t i) { return plasma.colorGenerator.GetColor(i); };
  return f;
}

// Stores a double, the alternative the renderer reads; an int would make the range call throw.
// Values outside the listed minimum and maximum are stored as given, which the dimming and palette
// failure tests depend on.
void Set(Parameter& p, double v) { p.setValue(ParameterValue(v), false); }

}  // namespace

TEST(PlasmaSettings, DefaultsRangesAndListOrder) {
  CountingController controller;
  Plasma plasma(controller, 1);
  EXPECT_EQ(controller.calls, 1);
  EXPECT_EQ(plasma.name(), "Plasma");
  // All ones marks an origin that is not set yet.
  EXPECT_EQ(plasma.startTime, 0xFFFFFFFFu);

  struct Expected {
    const char* name;
    const char* text;
    double min;
    double max;
  };
  const Expected expected[] = {
      {"Scale", "0.200000", 0.01, 1.0},
      {"Color Chabge Rate", "0.100000", 0.01, 1.0},
      {"Brightness Change Rate", "0.100000", 0.01, 1.0},
      {"Full Bright", "0.400000", 0.0, 2.0},
      {"Full Dark", "0.200000", 0.0, 2.0},
      {"Color Roll Time", "5.000000", 0.0, 120.0},
  };
  // Same order as the table above, because one index pairs a row, a member and a place in the
  // list.
  const Parameter* members[] = {
      &plasma.scale,      &plasma.colorChangeRate, &plasma.brightnessChangeRate,
      &plasma.fullBright, &plasma.fullDark,        &plasma.colorRollTime};

  // The lists are compared by pointer, so they must hand out the plasma's and the generator's own
  // parameters; a copy with equal values would fail.
  const std::vector<Parameter*> generatorList = plasma.colorGenerator.GetParameters();
  const std::vector<Parameter*> list = plasma.GetModeParameters();
  ASSERT_EQ(generatorList.size(), 3u);
  ASSERT_EQ(list.size(), generatorList.size() + 6);
  for (size_t i = 0; i < generatorList.size(); ++i) EXPECT_EQ(list[i], generatorList[i]);
  for (size_t i = 0; i < 6; ++i) {
    const Parameter& p = *list[generatorList.size() + i];
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(&p, members[i]);
    EXPECT_EQ(p.name, expected[i].name);
    EXPECT_EQ(p.to_string(), expected[i].text);
    EXPECT_EQ(p.kind, ParameterKind::Float);
    EXPECT_TRUE(p.value.is<double>());
    EXPECT_EQ(p.min, expected[i].min);
    EXPECT_EQ(p.max, expected[i].max);
    EXPECT_EQ(p.group, "");
    EXPECT_TRUE(p.admin);
    EXPECT_TRUE(p.changeCallbacks.empty());
  }
  // Asking again gives the same pointers in the same order, so building the list must not add to
  // an earlier result.
  EXPECT_EQ(plasma.GetModeParameters(), list);

  // The generator's part follows its colour mode; the plasma's six stay last.
  plasma.colorGenerator.color_mode.from_string("Solid");
  const std::vector<Parameter*> solidList = plasma.GetModeParameters();
  // In Solid mode the generator lists two parameters, which moves the plasma's six to places 2 to
  // 7.
  ASSERT_EQ(solidList.size(), 2u + 6u);
  EXPECT_EQ(solidList[1], &plasma.colorGenerator.solid);
  EXPECT_EQ(solidList[2], &plasma.scale);
  EXPECT_EQ(solidList[7], &plasma.colorRollTime);
}

TEST(PlasmaStartTime, FirstFrameIsTheOriginAndAllOnesIsUnset) {
  CountingController controller;
  Plasma plasma(controller, 1);
  // Only the first of the three times is stored; the later ones must leave it alone.
  for (unsigned t : {1000u, 1040u, 1080u}) {
    plasma.onFrameStart(t);
    EXPECT_EQ(plasma.startTime, 1000u);
  }

  // A first frame at 4294967295 stores a value equal to the unset mark, so the next frame, at 7,
  // still becomes the origin. Once a real origin is stored, a frame at that same time no longer
  // changes it.
  Plasma late(controller, 1);
  late.onFrameStart(4294967295u);
  EXPECT_EQ(late.startTime, 0xFFFFFFFFu);
  late.onFrameStart(7);
  EXPECT_EQ(late.startTime, 7u);
  late.onFrameStart(4294967295u);
  EXPECT_EQ(late.startTime, 7u);
}

// Every float-to-integer step of a frame is defined for every input; in
// range it truncates toward zero.
TEST(PlasmaConversions, DefinedForEveryInput) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Period {
    double rollTime;
    int32_t period;
  };
  // Seconds become whole milliseconds, cut toward zero: 0.0019 s is 1.9 ms and gives 1, while
  // -0.0009 s gives 0. NaN gives 0 and values out of range stop at the nearest int32_t limit:
  // 2147483.648 s is 2147483648 ms, one too many, and gives 2147483647.
  for (const Period& c : {Period{5.0, 5000}, Period{0.0, 0}, Period{0.0004, 0}, Period{0.0019, 1},
                          Period{120.0, 120000}, Period{-0.0009, 0}, Period{-1.0, -1000},
                          Period{nan, 0}, Period{inf, 2147483647}, Period{-inf, -2147483647 - 1},
                          Period{1e30, 2147483647}, Period{2147483.648, 2147483647}}) {
    EXPECT_EQ(RollPeriod(c.rollTime), c.period) << c.rollTime;
  }

  struct Roll {
    uint32_t time;
    int32_t period;
    uint32_t loopLength;
    int32_t roll;
  };
  // The roll is the part of the period that has passed, scaled to the loop: 12500 mod 5000 is
  // 2500, and 2500 * 768 / 5000 is 384. 1000 gives 153.6, cut to 153. A period of zero or less
  // means no roll. In the last row three quarters of 4294967295 exceeds int32_t, so the result
  // stops at 2147483647.
  for (const Roll& c :
       {Roll{12500, 5000, 768, 384}, Roll{12500, 5000, 3328, 1664}, Roll{1000, 5000, 768, 153},
        Roll{4999, 5000, 768, 767}, Roll{4294967295u, 5000, 768, 352}, Roll{5000, 5000, 768, 0},
        Roll{1234, 0, 768, 0}, Roll{1234, -1000, 768, 0}, Roll{1, 2, 4294967295u, 2147483647},
        Roll{3, 4, 4294967295u, 2147483647}}) {
    EXPECT_EQ(RollOffset(c.time, c.period, c.loopLength), c.roll)
        << c.time << " " << c.period << " " << c.loopLength;
  }

  const float fnan = std::numeric_limits<float>::quiet_NaN();
  const float finf = std::numeric_limits<float>::infinity();
  struct Index {
    float value;
    uint32_t index;
  };
  // The value is cut toward zero and then wraps modulo 2^32: -1.5 becomes -1 and so 4294967295,
  // and 4294967808 is 2^32 + 512 and so 512. Values too large for a 64-bit integer give all ones
  // when positive and 0 when negative, the low halves of the int64_t limits. NaN gives 0.
  for (const Index& c :
       {Index{0.0f, 0}, Index{5.9f, 5}, Index{767.99f, 767}, Index{-1.5f, 4294967295u},
        Index{4294967808.0f, 512}, Index{fnan, 0}, Index{finf, 4294967295u}, Index{-finf, 0},
        Index{1e30f, 4294967295u}, Index{-1e30f, 0}}) {
    EXPECT_EQ(PaletteIndex(c.value), c.index) << c.value;
  }

  struct Factor {
    float f;
    float F;
  };
  // Brightness is held to 0..1, and NaN counts as black. Dim relies on this: a factor above 1
  // could push a channel past 255.
  for (const Factor& c :
       {Factor{-0.5f, 0.0f}, Factor{0.0f, 0.0f}, Factor{0.25f, 0.25f}, Factor{1.0f, 1.0f},
        Factor{1.5f, 1.0f}, Factor{fnan, 0.0f}, Factor{finf, 1.0f}, Factor{-finf, 0.0f}}) {
    EXPECT_EQ(BrightnessFactor(c.f), c.F) << c.f;
  }

  const RGB_t palette{255, 128, 1};
  // Half of 255 is 127.5 and half of 1 is 0.5; both are cut, not rounded, to 127 and 0.
  EXPECT_EQ(Dim(palette, 0.5f), (RGB_t{127, 64, 0}));
  EXPECT_EQ(Dim(palette, 1.0f), palette);
  EXPECT_EQ(Dim(palette, 0.0f), (RGB_t{0, 0, 0}));
}

// The samplers' float outputs, before any conversion, bit for bit against
// the reference: rounding slips that whole-byte colours would hide show here.
TEST(PlasmaSampling, BothSamplersGiveTheReferenceBits) {
  struct Case {
    const char* name;
    PlasmaSettings settings;
    uint32_t loopLength;
    uint32_t time;
    uint32_t startTime;
    double elapsed;
    int32_t roll;
  };
  const PlasmaSettings defaults{0.2, 0.1, 0.1, 0.4, 0.2, 5.0};
  // Elapsed time counts from the start time, but the roll uses the absolute time. At 1040 the
  // elapsed time is 40 while the roll is 1040 * 768 / 5000 = 159.7, cut to 159. At 999 the
  // unsigned difference 999 - 1000 wraps to 4294967295. For the upper ends, 60100 * 2304 / 120000
  // = 1153.9 gives 1153.
  const Case cases[] = {
      {"first frame", defaults, 768, 1000, 1000, 0.0, 153},
      {"40 ms later", defaults, 768, 1040, 1000, 40.0, 159},
      {"wrapped elapsed time", defaults, 768, 999, 1000, 4294967295.0, 153},
      {"upper ends", {1.0, 1.0, 1.0, 2.0, 2.0, 120.0}, 2304, 60100, 100, 60000.0, 1153},
      {"lower ends", {0.01, 0.01, 0.01, 0.0, 0.0, 0.0}, 3328, 90000, 0, 90000.0, 0},
  };
  using Sampler = void (*)(const PlasmaFrame&, const pixel*, size_t, float*, float*);
  // Both samplers have the same signature, so one loop can run them through a function pointer on
  // identical frames and pixels.
  const std::pair<const char*, Sampler> samplers[] = {{"scalar", &SamplePixelsScalar},
                                                      {"fast", &SamplePixelsFast}};
  const Zone zone = MakeZone(1001);
  for (const Case& c : cases) {
    ReferenceFrame f;
    f.scale = c.settings.scale;
    f.colorChangeRate = c.settings.colorChangeRate;
    f.brightnessChangeRate = c.settings.brightnessChangeRate;
    f.fullBright = c.settings.fullBright;
    f.fullDark = c.settings.fullDark;
    f.loopLength = c.loopLength;
    f.elapsed = c.elapsed;
    f.roll = c.roll;
    const PlasmaFrame frame = MakePlasmaFrame(c.settings, c.loopLength, c.time, c.startTime);
    for (const auto& [samplerName, sampler] : samplers) {
      SCOPED_TRACE(std::string(c.name) + ", " + samplerName);
      // The whole zone, and a short unaligned run for the vector tails.
      for (const auto& [first, count] : {std::pair<size_t, size_t>{0, 1001}, {3, 13}}) {
        std::vector<float> index(count), brightness(count);
        sampler(frame, zone.pixels.data() + first, count, index.data(), brightness.data());
        size_t mismatches = 0;
        for (size_t i = 0; i < count; ++i) {
          const plasma_test::ReferenceSample r = plasma_test::SampleOf(zone.pixels[first + i], f);
          // Comparing bytes instead of floats also tells 0 from -0, which == would call equal.
          // Mismatches are counted so that a broken sampler gives one failure per run, not one per
          // pixel.
          mismatches += std::memcmp(&r.index, &index[i], sizeof(float)) != 0 ||
                        std::memcmp(&r.brightness, &brightness[i], sizeof(float)) != 0;
        }
        EXPECT_EQ(mismatches, 0u) << "from pixel " << first;
      }
    }
  }
}

// Whole frames against the step-by-step reference, on both paths.
TEST(PlasmaRender, MatchesTheReferenceFrames) {
  struct Case {
    const char* name;
    std::function<void(Plasma&)> setup;
    std::vector<unsigned> times;  // all rendered; the last is checked
    double elapsed;
    int32_t roll;
  };
  // Each elapsed time is the last time minus the first, and each roll follows from the last time
  // alone. With the default loop of 768, time 750 gives 750 * 768 / 5000 = 115.2, so 115. The
  // Chasers loop is 3328 long, and 1400 * 3328 / 5000 = 931.8 gives 931.
  const std::vector<Case> cases = {
      {"defaults, first frame", [](Plasma&) {}, {1000}, 0.0, 153},
      {"defaults, 40 ms later", [](Plasma&) {}, {1000, 1040}, 40.0, 159},
      {"roll of half the loop", [](Plasma&) {}, {12500}, 0.0, 384},
      {"roll period truncated to 0",
       [](Plasma& p) { Set(p.colorRollTime, 0.0004); },
       {1000, 3000},
       2000.0,
       0},
      {"roll off", [](Plasma& p) { Set(p.colorRollTime, 0.0); }, {1000, 3000}, 2000.0, 0},
      {"no stretch: F is the noise average",
       [](Plasma& p) {
         // With both at 0 the stretch is 1 + 0 + 0 = 1 and nothing is subtracted, so the average
         // passes through unchanged.
         Set(p.fullBright, 0.0);
         Set(p.fullDark, 0.0);
       },
       {0, 750},
       750.0,
       115},
      {"elapsed time wraps", [](Plasma&) {}, {1000, 999}, 4294967295.0, 153},
      {"upper ends of the ranges",
       [](Plasma& p) {
         Set(p.scale, 1.0);
         Set(p.colorChangeRate, 1.0);
         Set(p.brightnessChangeRate, 1.0);
         Set(p.fullBright, 2.0);
         Set(p.fullDark, 2.0);
         Set(p.colorRollTime, 120.0);
       },
       {100, 60100},
       60000.0,
       384},
      {"Chasers palette, longer loop",
       [](Plasma& p) { p.colorGenerator.color_mode.from_string("Chasers"); },
       {1000, 1400},
       400.0,
       931},
  };

  for (const Case& c : cases) {
    for (Plasma::Path path : kPaths) {
      SCOPED_TRACE(std::string(c.name) + ", " + PathName(path));
      CountingController controller;
      Plasma plasma(controller, 1, path);
      c.setup(plasma);
      Zone zone = MakeZone(700);
      // Each frame overwrites the colours of the one before, so only the last is left to compare;
      // the earlier ones matter because the first sets the origin.
      for (unsigned t : c.times) RenderFrame(plasma, zone, t);

      // Read after setup, since a case may have changed the colour mode and with it the loop
      // length.
      ReferenceFrame f = ReferenceOf(plasma);
      f.elapsed = c.elapsed;
      f.roll = c.roll;
      EXPECT_TRUE(plasma_test::SameColors(Colors(zone), ReferenceColors(zone, f)));
      for (const pixel& p : zone.pixels) {
        // Marker bytes on both sides of the fields the plasma uses must survive, which shows that
        // storing a colour does not spill into the host's part of the pixel.
        EXPECT_EQ(p.hostHead[0], 0xA5);
        EXPECT_EQ(p.hostTail[11], 0x5A);
      }
    }
  }
}

// The pool splits the zone differently for every thread count; the bytes of
// every pixel must not depend on it nor on the path.
TEST(PlasmaRender, SameBytesForEveryThreadCountAndPath) {
  const unsigned times[] = {1000, 1040, 12500};
  const double elapsed[] = {0.0, 40.0, 11500.0};
  const int32_t rolls[] = {153, 159, 384};

  // 1001 is not divisible by 2, 3 or 16, so these pools cannot split the zone into equal shares.
  for (unsigned threads : {1u, 2u, 3u, 16u}) {
    for (Plasma::Path path : kPaths) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + PathName(path));
      CountingController controller;
      Plasma plasma(controller, threads, path);
      Scene scene;
      Zone zone = MakeZone(1001);
      // Frames through the pool run between onEnter and onExit, unlike the direct range calls in
      // the other tests.
      plasma.onEnter(scene, zone);
      for (size_t k = 0; k < 3; ++k) {
        plasma.onFrame(zone, times[k]);
        ReferenceFrame f = ReferenceOf(plasma);
        f.elapsed = elapsed[k];
        f.roll = rolls[k];
        EXPECT_TRUE(plasma_test::SameColors(Colors(zone), ReferenceColors(zone, f)))
            << "frame at " << times[k];
        // Every 97th pixel must match pixel 0, whichever thread painted it. This needs a zone in
        // which those pixels sample alike, so a change to how MakeZone places pixels can break it.
        for (size_t i = 97; i < zone.pixels.size(); i += 97) {
          EXPECT_EQ(zone.pixels[i].color, zone.pixels[0].color) << i;
        }
      }
      plasma.onExit();
      // Leaving the scene keeps the origin of the first frame.
      EXPECT_EQ(plasma.startTime, 1000u);
    }
  }
}

// A stretch of exactly zero makes F = -fullDark everywhere, which isolates
// the dimming of a solid palette colour.
TEST(PlasmaRender, DimmingTruncatesEachChannel) {
  struct Case {
    double fullBright;
    double fullDark;
    RGB_t expected;
  };
  // The stretch is 1 + fullBright + fullDark, 0 in each row. For -0.75 and -0.25 the factor is
  // 0.25, so 255, 128 and 1 become 63.75, 32 and 0.25, cut to 63, 32 and 0. The second row
  // therefore shows that fullDark alone sets the result.
  for (const Case& c : {Case{-0.5, -0.5, {127, 64, 0}}, Case{-0.75, -0.25, {63, 32, 0}},
                        Case{0.0, -1.0, {255, 128, 1}}, Case{-1.0, 0.0, {0, 0, 0}}}) {
    for (Plasma::Path path : kPaths) {
      SCOPED_TRACE(std::to_string(c.fullBright) + " " + std::to_string(c.fullDark) + " " +
                   PathName(path));
      CountingController controller;
      Plasma plasma(controller, 1, path);
      plasma.colorGenerator.color_mode.from_string("Solid");
      plasma.colorGenerator.solid.from_string("#FF8001");
      Set(plasma.fullBright, c.fullBright);
      Set(plasma.fullDark, c.fullDark);
      Zone zone = MakeZone(300);
      // The time has no influence here: the palette has one colour and the zero stretch removes
      // the noise.
      RenderFrame(plasma, zone, 5000);
      for (const pixel& p : zone.pixels) EXPECT_EQ(p.color, c.expected);
    }
  }
}

TEST(PlasmaRender, SettingOfAnotherAlternativeFailsBeforeAnyPixel) {
  Parameter Plasma::*const settings[] = {
      &Plasma::scale,      &Plasma::colorChangeRate, &Plasma::brightnessChangeRate,
      &Plasma::fullBright, &Plasma::fullDark,        &Plasma::colorRollTime};
  for (Parameter Plasma::*setting : settings) {
    // A fresh plasma for each setting, so that just one of the six holds the wrong alternative and
    // each has to be checked on its own.
    CountingController controller;
    Plasma plasma(controller, 1);
    SCOPED_TRACE((plasma.*setting).name);
    (plasma.*setting).setValue(ParameterValue(1), false);
    Zone zone = MakeZone(10);
    plasma.onFrameStart(1000);
    // The empty range throws too, so the settings must be read before the pixel count is looked
    // at. An early return for empty ranges would break this.
    EXPECT_THROW_MSG(plasma.onFrameRange(zone.pixels.begin(), zone.pixels.begin(), 1000),
                     mapbox::util::bad_variant_access, "in get<T>()");
    EXPECT_THROW_MSG(plasma.onFrameRange(zone.pixels.begin(), zone.pixels.end(), 1000),
                     mapbox::util::bad_variant_access, "in get<T>()");
    // The zone's initial colour, so no pixel was painted before the exception.
    for (const pixel& p : zone.pixels) EXPECT_EQ(p.color, (RGB_t{1, 2, 3}));
  }
}

// A palette failure leaves at that pixel: the pixels before it, across a
// sampling block boundary, have their new colour, the rest their old one.
TEST(PlasmaRender, PaletteFailureKeepsTheEarlierPixels) {
  for (Plasma::Path path : kPaths) {
    SCOPED_TRACE(PathName(path));
    CountingController controller;
    Plasma plasma(controller, 1, path);
    Set(plasma.fullBright, 0.0);
    Set(plasma.fullDark, -1.0);  // F = 1 everywhere
    int calls = 0;
    // The counter is captured by reference and must outlive the generator's calls. The 301st call
    // throws, which is pixel 300 when the palette is asked once per pixel in order.
    plasma.colorGenerator.generator = [&calls](uint32_t) -> RGB_t {
      if (++calls == 301) throw std::runtime_error("palette fault");
      return RGB_t{9, 8, 7};
    };
    Zone zone = MakeZone(600);
    plasma.onFrameStart(0);
    EXPECT_THROW_MSG(plasma.onFrameRange(zone.pixels.begin(), zone.pixels.end(), 0),
                     std::runtime_error, "palette fault");
    // Exactly 301 calls on both paths: the fast one may neither ask ahead to fill a table from
    // this generator nor go on after the exception.
    EXPECT_EQ(calls, 301);
    for (size_t i = 0; i < zone.pixels.size(); ++i) {
      // Pixels 0 to 299 have the generator's colour, undimmed because the factor is 1; pixel 300
      // and those after it keep the initial one.
      EXPECT_EQ(zone.pixels[i].color, i < 300 ? (RGB_t{9, 8, 7}) : (RGB_t{1, 2, 3})) << i;
    }
  }
}

// The fast path's palette tables against the scalar path's GetColor, frame
// by frame, in every colour mode, through the pool and through direct
// ranges: also after fields are written behind the settings' backs (the
// direct range then has no chance to rebuild its table) and with a
// generator the host put in place.
TEST(PlasmaRender, PaletteTablesGiveTheScalarPathsBytes) {
  struct Case {
    const char* what;
    std::function<void(ColorGenerator&)> change;
  };
  // The two patterns are 91 and 301 characters long. The later cases write fields directly instead
  // of going through a parameter, so the fast path gets no notice that its table is out of date.
  const Case cases[] = {
      {"Transitions", [](ColorGenerator&) {}},
      {"a long pattern",
       [](ColorGenerator& g) { g.moves.setValue(std::string(90, '/') + "\\", false); }},
      {"a pattern past the tables",
       [](ColorGenerator& g) { g.moves.setValue(std::string(300, '\\') + "-", false); }},
      {"Chasers", [](ColorGenerator& g) { g.color_mode.from_string("Chasers"); }},
      {"Solid",
       [](ColorGenerator& g) {
         g.color_mode.from_string("Solid");
         g.solid.from_string("#FF8001");
       }},
      {"Colors, 5",
       [](ColorGenerator& g) {
         g.color_mode.from_string("Colors");
         g.count.from_string("5");
       }},
      {"color_values written",
       [](ColorGenerator& g) {
         g.color_mode.from_string("Colors");
         g.color_values[0] = RGB_t{200, 1, 2};
       }},
      {"solid_color written",
       [](ColorGenerator& g) {
         g.color_mode.from_string("Solid");
         g.solid_color = RGB_t{7, 8, 9};
       }},
      {"loop_length written", [](ColorGenerator& g) { g.loop_length = 1111; }},
      {"loop_length 0", [](ColorGenerator& g) { g.loop_length = 0; }},
      {"the host's generator",
       [](ColorGenerator& g) {
         // Red and green hold the low two bytes of the index, so before dimming even an index that
         // is off by one gives another colour.
         g.generator = [](uint32_t i) {
           return RGB_t{static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 77};
         };
       }},
  };
  // The last time is earlier than the one before it, so a frame must not depend on time moving
  // forward.
  const unsigned times[] = {1000, 1040, 12500, 999};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One list of frames per path, in the order of kPaths.
    std::vector<std::vector<RGB_t>> frames[2];
    for (int k = 0; k < 2; ++k) {
      const Plasma::Path path = kPaths[k];
      CountingController controller;
      Plasma plasma(controller, 3, path);
      Zone zone = MakeZone(1003);
      // First a range on its own (a stale table must not be used), then
      // frames through the pool, which may rebuild it between frames.
      plasma.onFrameStart(500);
      // The change has to stay between the frame start and the direct range. Made earlier, it
      // could be picked up at the frame start, and the case would no longer exercise an outdated
      // table.
      c.change(plasma.colorGenerator);
      plasma.onFrameRange(zone.pixels.begin(), zone.pixels.end(), 700);
      frames[k].push_back(Colors(zone));
      Scene scene;
      plasma.onEnter(scene, zone);
      for (unsigned t : times) {
        plasma.onFrame(zone, t);
        frames[k].push_back(Colors(zone));
      }
      plasma.onExit();
    }
    // Frame 0 is the direct range and frames 1 to 4 are the pool's, in the order of the times,
    // which tells from a failure message which route went wrong.
    for (size_t f = 0; f < frames[0].size(); ++f) {
      EXPECT_TRUE(plasma_test::SameColors(frames[0][f], frames[1][f])) << "frame " << f;
    }
  }
}
