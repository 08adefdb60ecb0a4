/*
 * Paints a layout's lights in index order as layers of one picture. Raster supplies only the size,
 * the scale and the light centres; DrawWiringMap shifts those centres by a border and hands them
 * to Canvas, which writes lines, dots, the ring and labels in that order. A written pixel replaces
 * what was there, so the order of the layers decides what stays visible. LabelStep chooses which
 * indices get a label when the options leave the step at 0.
 */
#include "host/picture/WiringMap.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace host {
namespace {

constexpr std::size_t kWantedLabels = 40;
// Line pixels drawn at most, so a huge layout in a scrambled order still
// draws in bounded time; the lights themselves are always drawn.
constexpr uint64_t kLineBudget = 50'000'000;
const RGB_t kLine{150, 150, 150};
const RGB_t kWhite{255, 255, 255};
const RGB_t kBlack{0, 0, 0};

// Digits 0-9, 3 x 5 pixels, one row per 3 bits from the top.
constexpr uint16_t kDigits[10] = {0x7B6F, 0x2C97, 0x73E7, 0x73CF, 0x5BC9, 0x79CF, 0x79EF, 0x7249, 0x7BEF, 0x7BCF};

// Holds the image by reference, so the image must outlive it. Shapes may reach past the edges,
// because every write goes through Set, which clips.
class Canvas {
 public:
  explicit Canvas(RgbImage& image) : image_(image) {}

  void Dot(double cx, double cy, double r, RGB_t c) {
    for (int y = static_cast<int>(std::floor(cy - r)); y <= static_cast<int>(std::ceil(cy + r)); ++y) {
      for (int x = static_cast<int>(std::floor(cx - r)); x <= static_cast<int>(std::ceil(cx + r)); ++x) {
        const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
        // A pixel belongs to the dot when its centre, not its corner, lies within r; a dot of
        // radius 1 centred on a pixel centre covers 5 pixels.
        if (dx * dx + dy * dy <= r * r) Set(x, y, c);
      }
    }
  }

  void Ring(double cx, double cy, double inner, double outer, RGB_t c) {
    for (int y = static_cast<int>(std::floor(cy - outer)); y <= static_cast<int>(std::ceil(cy + outer)); ++y) {
      for (int x = static_cast<int>(std::floor(cx - outer)); x <= static_cast<int>(std::ceil(cx + outer)); ++x) {
        const double dx = x + 0.5 - cx, dy = y + 0.5 - cy, d = dx * dx + dy * dy;
        if (d >= inner * inner && d <= outer * outer) Set(x, y, c);
      }
    }
  }

  // False once the budget is spent.
  bool Line(double x0, double y0, double x1, double y1, RGB_t c, uint64_t& budget) {
    // One step per pixel along the longer axis leaves no gaps: from (0.5, 0.5) to (4.5, 2.5) takes
    // 4 steps and visits 5 pixels. A segment dearer than the remaining budget is not drawn at all.
    const double steps = std::ceil(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0)));
    if (steps > static_cast<double>(budget)) return false;
    budget -= static_cast<uint64_t>(steps);
    for (double k = 0; k <= steps; ++k) {
      // Two lights on the same spot give 0 steps; the test avoids dividing by zero and one pixel
      // is drawn.
      const double t = steps > 0 ? k / steps : 0;
      Set(static_cast<int>(std::floor(x0 + (x1 - x0) * t)), static_cast<int>(std::floor(y0 + (y1 - y0) * t)), c);
    }
    return true;
  }

  // `text` (digits) with its top left at (x, y), `px` pixels per font pixel,
  // on a black outline so it reads over dots and lines.
  void Label(int x, int y, const std::string& text, int px) {
    // The whole outline goes down before any white, otherwise a digit's outline could cover the
    // edge of the digit before it.
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t d = 0; d < text.size(); ++d) {
        const uint16_t glyph = kDigits[text[d] - '0'];
        for (int row = 0; row < 5; ++row) {
          for (int col = 0; col < 3; ++col) {
            // Bit 14 is the glyph's top left pixel and bit 0 its bottom right.
            if (((glyph >> (14 - (row * 3 + col))) & 1) == 0) continue;
            const int gx = x + (static_cast<int>(d) * 4 + col) * px, gy = y + row * px;
            if (pass == 0) {
              Block(gx - 1, gy - 1, px + 2, kBlack);
            } else {
              Block(gx, gy, px, kWhite);
            }
          }
        }
      }
    }
  }

 private:
  void Block(int x, int y, int size, RGB_t c) {
    for (int j = 0; j < size; ++j) {
      for (int i = 0; i < size; ++i) Set(x + i, y + j, c);
    }
  }
  void Set(int x, int y, RGB_t c) {
    // Tested while still signed, since a negative coordinate cast to unsigned would become a huge
    // one.
    if (x < 0 || y < 0 || x >= static_cast<int>(image_.width) || y >= static_cast<int>(image_.height)) return;
    image_.Set(static_cast<unsigned>(x), static_cast<unsigned>(y), c);
  }
  RgbImage& image_;
};

// Orange for the first light to blue for the last.
RGB_t OrderColor(std::size_t i, std::size_t n) {
  // A single light gets t = 0, the first colour, instead of 0 / 0. The middle one of three has t =
  // 0.5 and the colour (143, 147, 128).
  const double t = n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0;
  const auto mix = [t](double a, double b) { return static_cast<uint8_t>(std::lround(a + (b - a) * t)); };
  return RGB_t{mix(255, 30), mix(150, 144), mix(0, 255)};
}

}  // namespace

unsigned LabelStep(std::size_t lights) {
  const unsigned bases[] = {1, 2, 5};
  for (unsigned scale = 1;; scale *= 10) {
    for (const unsigned b : bases) {
      // The first step that needs no more than kWantedLabels labels wins: 40 lights give 1, 41
      // give 2 and 1000 give 50. The bound on scale ends the search before the multiplication by
      // 10 could overflow.
      if (lights <= kWantedLabels * b * scale || scale > 100000000) return b * scale;
    }
  }
}

RgbImage DrawWiringMap(const Layout& layout, const WiringMapOptions& options) {
  RasterOptions rasterOptions;
  rasterOptions.view = options.view;
  rasterOptions.fitWidth = rasterOptions.fitHeight = options.size;
  const Raster raster(layout, rasterOptions);
  const int px = raster.width() >= 512 || raster.height() >= 512 ? 2 : 1;
  // A border that holds the labels of the lights at the edges.
  const unsigned border = static_cast<unsigned>(5 * px + 4);
  std::vector<Raster::Spot> centres = raster.Centres();
  for (Raster::Spot& c : centres) c = {c.x + border, c.y + border};
  RgbImage image(raster.width() + 2 * border, raster.height() + 2 * border);
  Canvas canvas(image);
  const std::size_t n = centres.size();

  uint64_t budget = kLineBudget;
  for (std::size_t i = 1; i < n; ++i) {
    const Raster::Spot a = centres[i - 1], b = centres[i];
    if (!canvas.Line(a.x, a.y, b.x, b.y, kLine, budget)) break;
  }
  // The radius of at least 1 keeps every dot visible at the smallest scales, where 0.3 of the
  // spacing could miss all pixel centres.
  const double r = std::max(1.0, 0.3 * raster.scale());
  for (std::size_t i = 0; i < n; ++i) canvas.Dot(centres[i].x, centres[i].y, r, OrderColor(i, n));
  if (n > 0) canvas.Ring(centres[0].x, centres[0].y, r + 1, r + 3, kWhite);

  const unsigned step = options.labelEvery > 0 ? options.labelEvery : LabelStep(n);
  for (std::size_t i = 0; i < n; i += step) {
    // Above right of the light, turned inwards at the picture's edges.
    const std::string text = std::to_string(i);
    const double width = static_cast<double>(text.size() * 4 * px), height = 5.0 * px;
    double x = centres[i].x + r + 1, y = centres[i].y - r - height;
    // Each digit takes 4 * px pixels including its gap, so a two-digit label at px = 2 is 16 wide.
    if (x + width > image.width) x = centres[i].x - r - 1 - width;
    if (y < 0) y = centres[i].y + r + 1;
    canvas.Label(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), text, px);
  }
  return image;
}

}  // namespace host
