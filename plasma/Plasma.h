// The plasma lighting mode: a slowly folding 3-D-noise plasma whose colours
// come from a looping palette and whose brightness follows a second noise
// field. This is the mode plasma.so's CreateMode builds.
//
// Threads: [main-thread] construction, GetModeParameters, the hooks other
// than onFrameRange; [thread-safe] onFrameRange, on disjoint ranges, while no
// setting changes.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/ColorGenerator.h"
#include "framework/MultiThreadedMode.h"
#include "framework/Parameter.h"

class PLASMA_API Plasma : public MultiThreadedMode {
 public:
  // Which per-pixel path renders a frame; both give the same bytes.
  enum class Path { Fast, Scalar };

  explicit Plasma(ParametersController& controller);
  // For tests and benchmarks: a chosen thread count (0 means the machine's)
  // and path.
  Plasma(ParametersController& controller, unsigned threadCount, Path path = Path::Fast);
  ~Plasma() override;

  std::vector<Parameter*> GetModeParameters() override;
  void onModeEnter(Scene& scene, Zone& zone) override;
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
  uint32_t startTime = 0xFFFFFFFFu;
  Path path = Path::Fast;
};
