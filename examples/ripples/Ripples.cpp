// Ripples: rings of colour spreading out from the middle of the zone, their
// colours taken from the framework's colour generator, the frame painted by
// the framework's worker pool.
#include <cmath>
#include <cstdint>
#include <vector>

#include "framework/ColorGenerator.h"
#include "framework/ModeExport.h"
#include "framework/MultiThreadedMode.h"
#include "framework/Parameter.h"

class Ripples : public MultiThreadedMode {
 public:
  explicit Ripples(ParametersController& controller)
      : colors(controller),
        spacing(Params::FloatVal("Ring Spacing", 400.0, 10.0, 5000.0).Group("Ripples")),
        speed(Params::FloatVal("Speed", 0.5, 0.0, 10.0).Group("Ripples")) {}

  // The colour generator's settings (they change with its colour mode), then
  // our own two.
  std::vector<Parameter*> GetModeParameters() override {
    std::vector<Parameter*> list = colors.GetParameters();
    list.push_back(&spacing);
    list.push_back(&speed);
    return list;
  }

  // The middle of the lights' bounding box; the zone keeps its pixels until
  // onExit, so it is found once.
  void onModeEnter(Scene&, Zone& zone) override {
    if (zone.pixels.empty()) return;
    XYZ_t low{zone.pixels[0].x, zone.pixels[0].y, zone.pixels[0].z}, high = low;
    for (const pixel& p : zone.pixels) {
      low = {std::fmin(low.x, p.x), std::fmin(low.y, p.y), std::fmin(low.z, p.z)};
      high = {std::fmax(high.x, p.x), std::fmax(high.y, p.y), std::fmax(high.z, p.z)};
    }
    centre = {(low.x + high.x) / 2, (low.y + high.y) / 2, (low.z + high.z) / 2};
  }

  // Runs on the host's thread before any range: the one place to change
  // what every range reads.
  void onFrameStart(unsigned time) override {
    if (!started) startTime = time;
    started = true;
  }

  // Runs on every rendering thread at once: reads the settings and the
  // colour generator, writes only the colours of its own range.
  void onFrameRange(PixelIterator first, PixelIterator last, unsigned time) override {
    // Unsigned subtraction: the clock may wrap past 2^32 ms mid-show.
    const double seconds = static_cast<uint32_t>(time - startTime) / 1000.0;
    const double ringsPerMm = 1.0 / spacing.value.get<double>();
    const double rings = seconds * speed.value.get<double>();
    const double loop = colors.LoopLength();
    for (PixelIterator p = first; p != last; ++p) {
      const double distance = std::hypot(p->x - centre.x, p->y - centre.y, p->z - centre.z);
      // One palette step (256 indexes) per ring, moving outwards with time.
      double index = std::fmod((distance * ringsPerMm - rings) * 256.0, loop);
      if (!(index >= 0.0)) index = index < 0.0 ? index + loop : 0.0;
      p->color = colors.GetColor(static_cast<unsigned>(index));
    }
  }

 private:
  ColorGenerator colors;
  Parameter spacing;
  Parameter speed;
  XYZ_t centre{0.0, 0.0, 0.0};
  uint32_t startTime = 0;
  bool started = false;
};

PLASMA_MODE_EXPORTS(Ripples);
