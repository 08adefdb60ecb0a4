// Settings far outside their ranges, set as a host would from text: every
// frame must render with defined arithmetic (the sanitizer build checks every
// float-to-integer conversion) and give plausible colours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plasma/Plasma.h"
#include "tests/plasma/PlasmaTestSupport.h"

using plasma_test::CountingController;
using plasma_test::MakeZone;

namespace {

// Each rendered in order; the first one sets the origin. Then a time before
// it (the elapsed time wraps to 2^32 - 1) and times near both ends.
const unsigned kTimes[] = {1000, 999, 0, 0x7FFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu};

std::vector<std::vector<RGB_t>> RenderAll(Parameter Plasma::*setting, const std::string& text,
                                          Plasma::Path path) {
  CountingController controller;
  Plasma plasma(controller, 1, path);
  (plasma.*setting).from_string(text);
  Zone zone = MakeZone(150);
  std::vector<std::vector<RGB_t>> frames;
  for (unsigned t : kTimes) {
    plasma.onFrameStart(t);
    plasma.onFrameRange(zone.pixels.begin(), zone.pixels.end(), t);
    frames.push_back(plasma_test::Colors(zone));
  }
  return frames;
}

}  // namespace

TEST(PlasmaHostileSettings, EveryValueRendersDefinedColors) {
  const struct {
    Parameter Plasma::*member;
    const char* name;
  } settings[] = {
      {&Plasma::scale, "Scale"},
      {&Plasma::colorChangeRate, "Color Chabge Rate"},
      {&Plasma::brightnessChangeRate, "Brightness Change Rate"},
      {&Plasma::fullBright, "Full Bright"},
      {&Plasma::fullDark, "Full Dark"},
      {&Plasma::colorRollTime, "Color Roll Time"},
  };
  const char* const values[] = {"nan", "inf", "-inf",   "1e30", "-1e30",       "1e300",
                                "-1",  "0",   "1e-300", "-0",   "4294967.296", "2147483.647"};

  for (const auto& setting : settings) {
    for (const char* value : values) {
      SCOPED_TRACE(std::string(setting.name) + " = " + value);
      const auto scalar = RenderAll(setting.member, value, Plasma::Path::kScalar);
      const auto fast = RenderAll(setting.member, value, Plasma::Path::kFast);
      for (size_t k = 0; k < scalar.size(); ++k) {
        EXPECT_TRUE(plasma_test::SameColors(scalar[k], fast[k])) << "frame " << k;
        for (const RGB_t& c : scalar[k]) {
          // The default palette is the colour wheel, whose bytes sum to
          // 255; dimming only lowers them.
          EXPECT_LE(c.r + c.g + c.b, 255);
        }
      }
      // A brightness that is not a number is black.
      const std::string name = setting.name;
      if (std::string(value) == "nan" &&
          (name == "Scale" || name == "Full Bright" || name == "Full Dark")) {
        for (const auto& frame : scalar) {
          for (const RGB_t& c : frame) EXPECT_EQ(c, (RGB_t{0, 0, 0}));
        }
      }
    }
  }
}
