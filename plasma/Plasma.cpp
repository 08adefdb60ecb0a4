#include "plasma/Plasma.h"

#include <algorithm>
#include <cstddef>
#include <thread>

#include "plasma/PlasmaKernel.h"

using plasma_kernel::BrightnessFactor;
using plasma_kernel::Dim;
using plasma_kernel::MakePlasmaFrame;
using plasma_kernel::PaintFromTableFast;
using plasma_kernel::PaletteIndex;
using plasma_kernel::PlasmaFrame;
using plasma_kernel::PlasmaSettings;
using plasma_kernel::SamplePixelsFast;
using plasma_kernel::SamplePixelsScalar;

namespace {

constexpr uint32_t kNoTime = 0xFFFFFFFFu;

// Pixels sampled per pass: the samplers fill two stack buffers of this size,
// so a frame allocates nothing.
constexpr size_t kBlock = 256;

void Paint(MultiThreadedMode::PixelIterator first, const RGB_t* palette, const float* brightness,
           size_t n) {
  for (size_t i = 0; i < n; ++i) {
    first[static_cast<std::ptrdiff_t>(i)].color = Dim(palette[i], BrightnessFactor(brightness[i]));
  }
}

}  // namespace

Plasma::Plasma(ParametersController& controller) : Plasma(controller, 0, Path::kFast) {}

// A thread count of 0 asks for the machine's; the pool itself takes a
// reported 0 as 1.
Plasma::Plasma(ParametersController& controller, unsigned threadCount, Path path)
    : MultiThreadedMode(threadCount != 0 ? threadCount : std::thread::hardware_concurrency()),
      colorGenerator(controller),
      scale(Params::FloatVal("Scale", 0.2, 0.01, 1.0)),
      // "Chabge" is spelled as hosts expect it: they find the setting by name.
      colorChangeRate(Params::FloatVal("Color Chabge Rate", 0.1, 0.01, 1.0)),
      brightnessChangeRate(Params::FloatVal("Brightness Change Rate", 0.1, 0.01, 1.0)),
      fullBright(Params::FloatVal("Full Bright", 0.4, 0.0, 2.0)),
      fullDark(Params::FloatVal("Full Dark", 0.2, 0.0, 2.0)),
      colorRollTime(Params::FloatVal("Color Roll Time", 5.0, 0.0, 120.0)),
      startTime(kNoTime),
      path(path) {}

Plasma::~Plasma() = default;

std::vector<Parameter*> Plasma::GetModeParameters() {
  std::vector<Parameter*> list = colorGenerator.GetParameters();
  list.reserve(list.size() + 6);
  for (Parameter* p :
       {&scale, &colorChangeRate, &brightnessChangeRate, &fullBright, &fullDark, &colorRollTime}) {
    list.push_back(p);
  }
  return list;
}

void Plasma::onModeEnter(Scene&, Zone&) {}

void Plasma::onFrameStart(unsigned time) {
  if (startTime == kNoTime) startTime = time;
  // No range is being rendered: the moment to catch up with colour fields
  // the host wrote directly rather than through a setting.
  color_palette::RefreshLoopTable(colorGenerator);
}

void Plasma::onFrameRange(PixelIterator first, PixelIterator last, unsigned time) {
  // Everything is read before the first pixel, an empty range included, so a
  // setting of the wrong alternative fails the call with no pixel written.
  const uint32_t loopLength = colorGenerator.LoopLength();
  PlasmaSettings settings;
  settings.scale = scale.value.get<double>();
  settings.colorChangeRate = colorChangeRate.value.get<double>();
  settings.brightnessChangeRate = brightnessChangeRate.value.get<double>();
  settings.fullBright = fullBright.value.get<double>();
  settings.fullDark = fullDark.value.get<double>();
  settings.colorRollTime = colorRollTime.value.get<double>();
  const PlasmaFrame frame = MakePlasmaFrame(settings, loopLength, time, startTime);

  const bool fast = path == Path::kFast;
  const auto sample = fast ? &SamplePixelsFast : &SamplePixelsScalar;
  // A built-in palette's loop table lets the fast path look colours up
  // several at a time; any other generator is asked pixel by pixel.
  color_palette::LoopTable table;
  const bool tabled = fast && color_palette::CurrentLoopTable(colorGenerator, &table);
  float index[kBlock];
  float brightness[kBlock];
  RGB_t palette[kBlock];
  while (first < last) {
    const size_t n = std::min(kBlock, static_cast<size_t>(last - first));
    sample(frame, &*first, n, index, brightness);
    if (tabled) {
      PaintFromTableFast(table.colors, table.period, index, brightness, n, &*first);
      first += static_cast<std::ptrdiff_t>(n);
      continue;
    }
    // The palette is asked pixel by pixel in order, then the block is dimmed
    // in one pass, away from the calls. Sampling writes no pixel, so when
    // GetColor fails every earlier pixel still gets its new colour and every
    // later one is left untouched.
    size_t asked = 0;
    try {
      for (; asked < n; ++asked) {
        palette[asked] = colorGenerator.GetColor(PaletteIndex(index[asked]));
      }
    } catch (...) {
      Paint(first, palette, brightness, asked);
      throw;
    }
    Paint(first, palette, brightness, n);
    first += static_cast<std::ptrdiff_t>(n);
  }
}

void Plasma::onFrameEnd(unsigned) {}

void Plasma::onModeExit() {}
