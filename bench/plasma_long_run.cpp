// How long the plasma's default look stays smooth. Its noise arguments are
// X +- C with the drift C growing with the elapsed time E (0.0005 per ms
// at the defaults), rounded to single precision, so the further a run gets the
// coarser the steps in which the arguments, and the colours, can move.
//
// Each frame the mode renders at elapsed time E is compared with the same
// field without that loss: the same kernel, the same frame constants, but
// the two drifts C and D reduced by the noise's exact period along x. The
// permutation repeats every 256 cells, and a shift (a, 0, 0) moves the
// skewed lattice by (4a/3, a/3, a/3), so a = 768 moves every cell by a
// multiple of 256 and gives the same noise. remainder() takes that period
// out exactly, leaving both drifts within +-384, so the reference is the
// frame the mode itself renders at an elapsed time of about ten minutes at
// most; up to ten minutes the two are the same bytes. The
// lights' own positions, the roll and the palette are untouched, so every
// difference is the precision the arguments lost. (A double-precision noise
// is no such reference: its rounding differs from the float noise's at
// every elapsed time, E = 0 included.)
//
//   plasma_long_run [--png FILE]
//
// Prints, per elapsed time, the share of lights whose colour differs, the
// mean and largest byte difference, the arguments' resolution in mm of the
// layout, what that does to neighbouring lights (lights equal to their
// right-hand neighbour, distinct colours in the middle row) and to motion at
// 40 fps (the largest step of a light from one frame to the next, and the
// steps larger than any the reference makes), then the two 32-bit wraps.
// With --png, one row per elapsed time: the reference frame, the mode's
// frame and their difference (x8), each light 6 x 6 pixels.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "host/layout/Layout.h"
#include "host/picture/AtomicFile.h"
#include "host/picture/PngWriter.h"
#include "noise/Noise.h"
#include "plasma/Plasma.h"
#include "plasma/PlasmaKernel.h"

namespace {

namespace pk = plasma_kernel;

class NullController : public ParametersController {
 public:
  void ParametersChanged() override {}
};

constexpr double kPeriod = 768.0;  // the noise's period along x
constexpr unsigned kFps = 40;      // send's and serve's default
constexpr uint32_t kFrameMs = 1000 / kFps;
constexpr uint32_t kStart = 1000;  // the first frame's time
constexpr double kHour = 3600.0 * 1000.0;
constexpr double kDay = 24.0 * kHour;

using Frame = std::vector<RGB_t>;

struct Sample {
  const char* label;
  uint32_t elapsed;
};

// One frame of the zone, through the kernel, its drifts optionally reduced
// by the period.
class Renderer {
 public:
  Renderer() : plasma_(controller_, 1, Plasma::Path::kScalar) {
    zone_ = host::BuildZone(host::ParseLayout(host::kDefaultLayout));
    settings_.scale = plasma_.scale.value.get<double>();
    settings_.colorChangeRate = plasma_.colorChangeRate.value.get<double>();
    settings_.brightnessChangeRate = plasma_.brightnessChangeRate.value.get<double>();
    settings_.fullBright = plasma_.fullBright.value.get<double>();
    settings_.fullDark = plasma_.fullDark.value.get<double>();
    settings_.colorRollTime = plasma_.colorRollTime.value.get<double>();
    plasma_.onFrameStart(kStart);
  }

  size_t Size() const { return zone_.pixels.size(); }
  const pixel& At(size_t i) const { return zone_.pixels[i]; }
  const pk::PlasmaSettings& Settings() const { return settings_; }

  Frame Render(uint32_t time, uint32_t startTime, bool reduced) {
    pk::PlasmaFrame frame =
        pk::MakePlasmaFrame(settings_, plasma_.colorGenerator.LoopLength(), time, startTime);
    if (reduced) {
      frame.C = std::remainder(frame.C, kPeriod);
      frame.D = std::remainder(frame.D, kPeriod);
    }
    const size_t n = Size();
    std::vector<float> index(n), brightness(n);
    pk::SamplePixelsScalar(frame, zone_.pixels.data(), n, index.data(), brightness.data());
    Frame out(n);
    for (size_t i = 0; i < n; ++i) {
      const RGB_t c = plasma_.colorGenerator.GetColor(pk::PaletteIndex(index[i]));
      out[i] = pk::Dim(c, pk::BrightnessFactor(brightness[i]));
    }
    return out;
  }

  // What the mode itself renders at `time`, started at kStart.
  Frame RenderMode(uint32_t time) {
    plasma_.onFrameRange(zone_.pixels.begin(), zone_.pixels.end(), time);
    Frame out(Size());
    for (size_t i = 0; i < Size(); ++i) out[i] = zone_.pixels[i].color;
    return out;
  }

 private:
  NullController controller_;
  Plasma plasma_;
  Zone zone_;
  pk::PlasmaSettings settings_{};
};

bool Same(RGB_t a, RGB_t b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

int MaxByteStep(RGB_t a, RGB_t b) {
  const int dr = std::abs(int{a.r} - int{b.r});
  const int dg = std::abs(int{a.g} - int{b.g});
  const int db = std::abs(int{a.b} - int{b.b});
  return std::max(dr, std::max(dg, db));
}

struct Difference {
  double share = 0;  // lights whose colour differs
  double mean = 0;   // over all bytes
  int max = 0;
};

Difference Compare(const Frame& a, const Frame& b) {
  Difference d;
  size_t differ = 0;
  uint64_t sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!Same(a[i], b[i])) ++differ;
    const uint8_t* pa = &a[i].r;
    const uint8_t* pb = &b[i].r;
    for (int c = 0; c < 3; ++c) {
      const int v = std::abs(int{pa[c]} - int{pb[c]});
      sum += static_cast<uint64_t>(v);
      d.max = std::max(d.max, v);
    }
  }
  d.share = static_cast<double>(differ) / static_cast<double>(a.size());
  d.mean = static_cast<double>(sum) / (3.0 * static_cast<double>(a.size()));
  return d;
}

// The grid's rows: lights with the same y, in order of x.
struct Grid {
  std::vector<std::vector<size_t>> rows;
};

Grid RowsOf(const Renderer& r) {
  Grid g;
  for (size_t i = 0; i < r.Size(); ++i) {
    if (i == 0 || r.At(i).y != r.At(i - 1).y) g.rows.emplace_back();
    g.rows.back().push_back(i);
  }
  return g;
}

// Share of neighbouring pairs along the rows that show the same colour.
double FlatShare(const Grid& g, const Frame& f) {
  size_t pairs = 0, flat = 0;
  for (const auto& row : g.rows) {
    for (size_t k = 1; k < row.size(); ++k) {
      ++pairs;
      if (Same(f[row[k]], f[row[k - 1]])) ++flat;
    }
  }
  return pairs ? static_cast<double>(flat) / static_cast<double>(pairs) : 0.0;
}

size_t DistinctInRow(const std::vector<size_t>& row, const Frame& f) {
  std::set<uint32_t> colors;
  for (size_t i : row) colors.insert(f[i].r | (f[i].g << 8) | (uint32_t{f[i].b} << 16));
  return colors.size();
}

// The frame-to-frame steps of every light over one second of frames from
// `elapsed` on: the largest, and how many exceed `limit` (the largest step
// the smooth field makes in that second), per thousand.
struct Motion {
  int maxStep = 0;
  double jumps = 0;
};

Motion MotionFrom(Renderer& r, uint32_t elapsed, bool reduced, int limit) {
  Motion m;
  size_t over = 0, steps = 0;
  Frame before = r.Render(kStart + elapsed, kStart, reduced);
  for (unsigned k = 1; k <= kFps; ++k) {
    Frame now = r.Render(kStart + elapsed + k * kFrameMs, kStart, reduced);
    for (size_t i = 0; i < now.size(); ++i) {
      const int step = MaxByteStep(now[i], before[i]);
      m.maxStep = std::max(m.maxStep, step);
      if (step > limit) ++over;
      ++steps;
    }
    before = std::move(now);
  }
  m.jumps = 1000.0 * static_cast<double>(over) / static_cast<double>(steps);
  return m;
}

// The spacing of floats next to v, in mm of the layout at spatial factor s.
double StepMm(double v, double s) {
  const float f = static_cast<float>(v);
  return static_cast<double>(std::nextafter(f, INFINITY) - f) / s;
}

// The period really is one: the largest deviation of the noise from its
// copy 768 along x, at points whose shifted arguments are exact.
float PeriodDeviation() {
  float worst = 0;
  for (int a = 0; a < 64; ++a) {
    for (int b = 0; b < 32; ++b) {
      const float x = static_cast<float>(a) / 32.0f, y = static_cast<float>(b) / 16.0f;
      worst = std::max(worst, std::fabs(ofNoise(x, y, 0.0f) - ofNoise(x + 768.0f, y, 0.0f)));
      worst = std::max(worst, std::fabs(ofNoise(x, y, 0.0f) - ofNoise(x - 1536.0f, y, 0.0f)));
    }
  }
  return worst;
}

constexpr unsigned kCell = 6;  // picture pixels per light

// Light k of row j as a kCell-square at (left + k, top + j) cells; as a
// grey level of eight times its largest byte difference to `minus` if given.
void Draw(host::RgbImage& image, const Grid& grid, const Frame& f, unsigned left, unsigned top,
          const Frame* minus) {
  for (size_t j = 0; j < grid.rows.size(); ++j) {
    for (size_t k = 0; k < grid.rows[j].size(); ++k) {
      const size_t i = grid.rows[j][k];
      RGB_t c = f[i];
      if (minus != nullptr) {
        const auto d = static_cast<uint8_t>(std::min(255, 8 * MaxByteStep(f[i], (*minus)[i])));
        c = RGB_t{d, d, d};
      }
      for (unsigned dy = 0; dy < kCell; ++dy) {
        for (unsigned dx = 0; dx < kCell; ++dx) {
          image.Set(left + static_cast<unsigned>(k) * kCell + dx,
                    top + static_cast<unsigned>(j) * kCell + dy, c);
        }
      }
    }
  }
}

void PrintWraps(Renderer& r) {
  // The elapsed time wraps 2^32 ms after the first frame: the drift falls
  // back to zero, the look of the first frame returns at once.
  const uint32_t last = kStart + 0xFFFFFFFFu - (kFrameMs - 1);
  const Frame beforeWrap = r.Render(last, kStart, false);
  const Frame afterWrap = r.Render(last + kFrameMs, kStart, false);
  const Frame first = r.Render(kStart, kStart, false);
  const Frame a = r.Render(kStart + 1000, kStart, false);
  const Frame b = r.Render(kStart + 1000 + kFrameMs, kStart, false);
  const Difference jump = Compare(beforeWrap, afterWrap);
  const Difference usual = Compare(a, b);
  std::printf("\nElapsed time wraps (E %u -> %u ms, 49.7 d after the first frame):\n",
              last - kStart, static_cast<uint32_t>(last + kFrameMs - kStart));
  std::printf("  frame to frame: %.1f %% of lights change, mean %.2f, max %d bytes"
              " (a usual frame step at E = 1 s: %.1f %%, mean %.2f, max %d)\n",
              100 * jump.share, jump.mean, jump.max, 100 * usual.share, usual.mean, usual.max);
  std::printf("  the frame after the wrap %s the first frame's, byte for byte\n",
              Compare(afterWrap, first).share == 0 ? "is" : "is not");

  // The frame time itself wraps with the host's millisecond counter; the
  // elapsed time runs on through it, but the roll takes the time modulo its
  // period, and 2^32 is no multiple of 5000 ms.
  const uint32_t start = 0xFFFFFFFFu - 10000;
  const uint32_t t0 = 0xFFFFFFFFu - 10;  // time mod 5000 = 2285
  const Frame c = r.Render(t0, start, false);
  const Frame d = r.Render(t0 + kFrameMs, start, false);
  const Difference roll = Compare(c, d);
  const int32_t period = pk::RollPeriod(r.Settings().colorRollTime);
  std::printf("Frame time wraps (%u -> %u ms; roll phase %u -> %u of %d ms):\n", t0,
              static_cast<uint32_t>(t0 + kFrameMs), t0 % static_cast<uint32_t>(period),
              static_cast<uint32_t>(t0 + kFrameMs) % static_cast<uint32_t>(period), period);
  std::printf("  frame to frame: %.1f %% of lights change, mean %.2f, max %d bytes\n",
              100 * roll.share, roll.mean, roll.max);
}

// The table, one row per elapsed time; gives the picture of its frames.
host::RgbImage PrintTable(Renderer& r) {
  const Grid grid = RowsOf(r);
  const std::vector<size_t>& middle = grid.rows[grid.rows.size() / 2];
  const double s = r.Settings().scale / 400.0;
  const std::vector<Sample> samples = {
      {"10 min", static_cast<uint32_t>(kHour / 6)}, {"1 h", static_cast<uint32_t>(kHour)},
      {"6 h", static_cast<uint32_t>(6 * kHour)},    {"12 h", static_cast<uint32_t>(12 * kHour)},
      {"1 d", static_cast<uint32_t>(kDay)},          {"2 d", static_cast<uint32_t>(2 * kDay)},
      {"4 d", static_cast<uint32_t>(4 * kDay)},      {"6 d", static_cast<uint32_t>(6 * kDay)},
      {"7 d", static_cast<uint32_t>(7 * kDay)},      {"8 d", static_cast<uint32_t>(8 * kDay)},
      {"16 d", static_cast<uint32_t>(16 * kDay)},    {"24.8 d", 0x80000000u},
      // The last second before the elapsed time wraps, ending before the
      // frame time does (that wrap is shown on its own below).
      {"49.7 d", 0xFFFFFFFFu - kStart - kFps * kFrameMs},
  };

  const char* const head = "%-7s %9s %6s %4s %9s %9s  %-13s %-9s %-10s %6s\n";
  std::printf(head, "elapsed", "differ %", "mean", "max", "C step", "D step", "equal to the",
              "distinct", "max frame", "jumps");
  std::printf(head, "", "", "bytes", "", "mm", "mm", "neighbour %", "in row", "step", "per");
  std::printf(head, "", "", "", "", "", "", "ref / mode", "ref/mode", "ref/mode", "1000");
  const auto width = static_cast<unsigned>(grid.rows[0].size()) * kCell + kCell;
  const auto height = static_cast<unsigned>(grid.rows.size()) * kCell + kCell;
  host::RgbImage image(3 * width, static_cast<unsigned>(samples.size()) * height);
  unsigned top = 0;
  for (const Sample& sample : samples) {
    const uint32_t time = kStart + sample.elapsed;
    const Frame ref = r.Render(time, kStart, true);
    const Frame mode = r.Render(time, kStart, false);
    const Difference d = Compare(ref, mode);
    const pk::PlasmaFrame frame = pk::MakePlasmaFrame(r.Settings(), 1, time, kStart);
    const Motion mRef = MotionFrom(r, sample.elapsed, true, 255);
    const Motion mMode = MotionFrom(r, sample.elapsed, false, mRef.maxStep);
    char flat[32], distinct[32], step[32];
    std::snprintf(flat, sizeof flat, "%.1f / %.1f", 100 * FlatShare(grid, ref),
                  100 * FlatShare(grid, mode));
    std::snprintf(distinct, sizeof distinct, "%zu / %zu", DistinctInRow(middle, ref),
                  DistinctInRow(middle, mode));
    std::snprintf(step, sizeof step, "%d / %d", mRef.maxStep, mMode.maxStep);
    std::printf("%-7s %9.2f %6.3f %4d %9.2f %9.2f  %-13s %-9s %-10s %6.2f\n", sample.label,
                100 * d.share, d.mean, d.max, StepMm(frame.C, s), StepMm(frame.D, 1.1 * s), flat,
                distinct, step, mMode.jumps);
    Draw(image, grid, ref, 0, top, nullptr);
    Draw(image, grid, mode, width, top, nullptr);
    Draw(image, grid, mode, 2 * width, top, &ref);
    top += height;
  }
  std::printf("\nC step, D step: spacing of the floats the colour and brightness arguments are "
              "rounded to, in mm of the layout (the lights are 50 mm apart).\n"
              "ref: the same field with the drift reduced by the noise's period; mode: what the "
              "mode renders.\n"
              "max frame step: the largest byte change of a light from one frame to the next "
              "over one second; jumps: the mode's light steps larger than any the reference makes "
              "in that second.\n");
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  std::string png;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc) {
      png = argv[++i];
    } else {
      std::fprintf(stderr, "usage: plasma_long_run [--png FILE]\n");
      return 2;
    }
  }

  Renderer r;

  // The reference machinery is the mode: unreduced, the kernel gives the
  // mode's bytes; at ten minutes reduced gives them too.
  const uint32_t check = static_cast<uint32_t>(2 * kDay);
  if (Compare(r.RenderMode(kStart + check), r.Render(kStart + check, kStart, false)).share != 0 ||
      Compare(r.Render(kStart + 600000, kStart, true), r.Render(kStart + 600000, kStart, false))
              .share != 0) {
    std::fprintf(stderr, "the kernel does not reproduce the mode's frames\n");
    return 1;
  }
  std::printf("Default look, %s (%zu lights), %u fps; the noise and its copy 768 along x "
              "agree within %.2g (float rounding at 768)\n\n",
              host::kDefaultLayout, r.Size(), kFps, static_cast<double>(PeriodDeviation()));

  const host::RgbImage image = PrintTable(r);
  PrintWraps(r);

  if (!png.empty()) {
    try {
      host::AtomicFile file(png);
      host::WritePng(file, image);
      file.Commit();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "plasma_long_run: %s\n", e.what());
      return 1;
    }
    std::printf("\nwrote %s: per row the reference, the mode's frame, their difference x8\n",
                png.c_str());
  }
  return 0;
}
