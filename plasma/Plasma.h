// The plasma lighting mode: a slowly folding 3-D-noise plasma whose colours
// come from a looping palette and whose brightness follows a second noise
// field. This is the mode plasma.so's CreateMode builds.
//
// Ownership: the mode owns its colour generator and its six settings by
// value; the pointers GetModeParameters hands out stay valid until the mode
// is destroyed. It keeps a reference to the host's controller (through the
// colour generator) for its whole life.
//
// Threads: [main-thread] construction, GetModeParameters, settings changes
// and every hook but onFrameRange. [render-thread] onFrameRange; it only
// reads the settings, startTime and the colour generator.
//
// Errors: the constructor passes on whatever the colour generator or a
// builder throws. onFrameRange throws mapbox::util::bad_variant_access
// ("in get<T>()") before touching a pixel when a setting holds another
// alternative than a double, and passes on a failure of GetColor, leaving the
// pixels before the failing one with their new colours.
//
// The fast path takes a built-in palette's colours from its loop table
// (color_palette in ColorGenerator.h), several pixels at a time, and asks
// GetColor pixel by pixel for any other generator or a stale table;
// onFrameStart, which runs while no range does, rebuilds a table whose
// fields the host wrote directly. Both paths give the same bytes.
//
// Any number a setting holds renders a frame: NaN, infinities and huge
// values give defined colours (NaN brightness is black, a NaN index is 0, a
// roll time of zero or below turns the roll off).
#pragma once

#include <cstdint>
#include <vector>

#include "framework/ColorGenerator.h"
#include "framework/MultiThreadedMode.h"
#include "framework/Parameter.h"

class PLASMA_API Plasma : public MultiThreadedMode {
 public:
  // Which per-pixel path renders a frame; both give the same bytes.
  enum class Path { kFast, kScalar };

  // Renders with the machine's hardware threads on the fast path.
  explicit Plasma(ParametersController& controller);
  // For tests and benchmarks: a chosen thread count (0 means the machine's)
  // and path.
  Plasma(ParametersController& controller, unsigned threadCount, Path path = Path::kFast);
  ~Plasma() override;

  // The colour generator's listed settings, then the plasma's six.
  std::vector<Parameter*> GetModeParameters() override;
  void onModeEnter(Scene& scene, Zone& zone) override;
  // Records the first frame's time as the origin of the animation clock and
  // brings the palette's loop table up to date.
  void onFrameStart(unsigned time) override;
  void onFrameRange(PixelIterator first, PixelIterator last, unsigned time) override;
  void onFrameEnd(unsigned time) override;
  void onModeExit() override;

  ColorGenerator colorGenerator;
  Parameter scale;
  Parameter colorChangeRate;
  Parameter brightnessChangeRate;
  Parameter fullBright;
  Parameter fullDark;
  Parameter colorRollTime;
  // 0xFFFFFFFF until a frame has been started with another time.
  uint32_t startTime = 0xFFFFFFFFu;
  Path path = Path::kFast;
};
