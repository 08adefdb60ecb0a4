#include "host/picture/Raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

using host::Raster;
using host::RasterOptions;
using host::RgbImage;

// Gives every light a colour of its own: its index in r and g.
Zone Colored(const host::Layout& layout) {
  Zone zone = host::BuildZone(layout);
  for (std::size_t i = 0; i < zone.pixels.size(); ++i) {
    zone.pixels[i].color = RGB_t{static_cast<uint8_t>(i + 1), static_cast<uint8_t>((i + 1) >> 8), 200};
  }
  return zone;
}

RasterOptions Options(unsigned cellPx, host::View view = host::View::kFront) {
  RasterOptions o;
  o.cellPx = cellPx;
  o.view = view;
  return o;
}

TEST(RasterTest, AGridIsItsPixelsInOrderOneCellPerLight) {
  const host::Layout layout = host::ParseLayout("grid:4x3@7");
  const Zone zone = Colored(layout);
  RgbImage image;
  const Raster one(layout, Options(1));
  ASSERT_EQ(one.width(), 4u);
  ASSERT_EQ(one.height(), 3u);
  EXPECT_TRUE(one.cells());
  one.Draw(zone.pixels, image);
  for (unsigned y = 0; y < 3; ++y) {
    for (unsigned x = 0; x < 4; ++x) EXPECT_EQ(image.At(x, y), zone.pixels[y * 4 + x].color);
  }
  const Raster three(layout, Options(3));
  ASSERT_EQ(three.width(), 12u);
  three.Draw(zone.pixels, image);
  EXPECT_EQ(image.At(11, 8), zone.pixels[11].color);
  EXPECT_EQ(image.At(3, 2), zone.pixels[1].color);

  // Without a scale the picture fills about 512 pixels.
  const Raster fitted(host::ParseLayout(host::kDefaultLayout), RasterOptions{});
  EXPECT_EQ(fitted.width(), 512u);
  EXPECT_EQ(fitted.height(), 256u);
  // Far too many lights across: scaled down to the limit, never above it.
  const Raster wide(host::ParseLayout("strip:5000"), Options(4));
  EXPECT_EQ(wide.width(), 4096u);
  EXPECT_EQ(wide.height(), 1u);
}

TEST(RasterTest, ThreeDLayoutsShowTheNearestLightOfEachLineOfSight) {
  const host::Layout cube = host::ParseLayout("cube:2");  // light i + 2 j + 4 k at (i, j, k) * 10
  const Zone zone = Colored(cube);
  RgbImage image;
  struct Case {
    host::View view;
    unsigned light[4];  // seen at cells (0,0), (1,0), (0,1), (1,1)
  };
  const Case cases[] = {
      {host::View::kFront, {0, 1, 2, 3}},  // z = 0 in front
      {host::View::kTop, {0, 1, 4, 5}},    // across x, down z, y = 0 on top
      {host::View::kSide, {0, 4, 2, 6}},   // across z, down y, x = 0 nearest
  };
  for (const Case& c : cases) {
    const Raster raster(cube, Options(10, c.view));
    ASSERT_EQ(raster.width(), 20u);
    EXPECT_FALSE(raster.cells());
    raster.Draw(zone.pixels, image);
    EXPECT_EQ(image.At(5, 5), zone.pixels[c.light[0]].color);
    EXPECT_EQ(image.At(15, 5), zone.pixels[c.light[1]].color);
    EXPECT_EQ(image.At(5, 15), zone.pixels[c.light[2]].color);
    EXPECT_EQ(image.At(15, 15), zone.pixels[c.light[3]].color);
    EXPECT_EQ(image.At(0, 0), (RGB_t{0, 0, 0}));  // a dot leaves the cell's corner dark
  }
}

TEST(RasterTest, IrregularLayoutsShowEveryLightAsADot) {
  const host::Layout ring = host::ParseLayout("ring:12");
  const Zone zone = Colored(ring);
  const Raster raster(ring, Options(6));
  EXPECT_FALSE(raster.cells());
  RgbImage image;
  raster.Draw(zone.pixels, image);
  std::vector<bool> seen(zone.pixels.size(), false);
  for (unsigned y = 0; y < image.height; ++y) {
    for (unsigned x = 0; x < image.width; ++x) {
      const RGB_t c = image.At(x, y);
      if (c.b == 200) seen.at(c.r - 1u) = true;
    }
  }
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << i;
  EXPECT_THROW(host::ParseView("back"), std::invalid_argument);
}

// A 16 x 16 grid 30 mm apart, each light up to 1 mm off (a fixed sequence).
std::vector<XYZ_t> Jittered() {
  std::vector<XYZ_t> points;
  uint32_t state = 12345;
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return (static_cast<double>(state >> 8) / 16777216.0) * 2 - 1;
  };
  for (int j = 0; j < 16; ++j) {
    for (int i = 0; i < 16; ++i) points.push_back({i * 30 + next(), j * 30 + next(), 0});
  }
  return points;
}

std::vector<XYZ_t> Helix() {
  std::vector<XYZ_t> points;
  for (int i = 0; i < 60; ++i) {
    const double a = i * 2 * M_PI / 7.3;
    points.push_back({100 * std::cos(a), 100 * std::sin(a), 4.0 * i});
  }
  return points;
}

std::vector<XYZ_t> Rounded(std::vector<XYZ_t> points, double step, double scale = 1) {
  for (XYZ_t& p : points) {
    p = {std::round(p.x / step) * step * scale, std::round(p.y / step) * step * scale,
         std::round(p.z / step) * step * scale};
  }
  return points;
}

struct Seen {
  double u, v;  // the light's position in the picture's plane
};

Seen InPlane(const XYZ_t& p, host::View view) {
  switch (view) {
    case host::View::kTop: return {p.x, p.z};
    case host::View::kSide: return {p.z, p.y};
    default: return {p.x, p.y};
  }
}

// Every light shows (its own colour somewhere in the picture), dots are at
// least 2 pixels, and the lights stand where the layout puts them, one scale
// for both axes (centres within 1.5 pixels of their true place, the rounding
// of a centre to its pixel at each end).
void ExpectTrueDots(const std::vector<XYZ_t>& points, host::View view) {
  host::Layout layout;
  layout.points = points;
  const Zone zone = Colored(layout);
  RasterOptions options;
  options.view = view;
  const Raster raster(layout, options);
  EXPECT_FALSE(raster.cells());
  EXPECT_GE(raster.dotSize(), 2);
  EXPECT_GE(std::max(raster.width(), raster.height()), 256u);
  EXPECT_LE(std::max(raster.width(), raster.height()), 512u);
  RgbImage image;
  raster.Draw(zone.pixels, image);
  std::set<std::pair<int, int>> colors;
  for (unsigned y = 0; y < image.height; ++y) {
    for (unsigned x = 0; x < image.width; ++x) colors.insert({image.At(x, y).r, image.At(x, y).g});
  }
  const std::vector<Raster::Spot> centres = raster.Centres();
  std::size_t a = 0, b = 0;  // the lights farthest apart across, to measure the scale
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_TRUE(colors.count({zone.pixels[i].color.r, zone.pixels[i].color.g})) << "light " << i << " hidden";
    if (InPlane(points[i], view).u < InPlane(points[a], view).u) a = i;
    if (InPlane(points[i], view).u > InPlane(points[b], view).u) b = i;
  }
  const double k = (centres[b].x - centres[a].x) / (InPlane(points[b], view).u - InPlane(points[a], view).u);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Seen p = InPlane(points[i], view), o = InPlane(points[a], view);
    EXPECT_NEAR(centres[i].x - centres[a].x, k * (p.u - o.u), 1.5) << i;
    EXPECT_NEAR(centres[i].y - centres[a].y, k * (p.v - o.v), 1.5) << i;
  }
}

TEST(RasterTest, MeasuredLayoutsAreDotsWithEveryLightVisibleAndTheAspectKept) {
  const std::vector<XYZ_t> sixLights = {{0, 0, 0}, {30, 0, 0}, {61, 0, 0}, {0, 30, 0}, {31, 30, 0}, {60, 31, 0}};
  const std::vector<XYZ_t> fourLights = {{0, 0, 0}, {1000, 0, 0}, {1000.2, 300, 0}, {500, 150, 0}};
  const std::vector<XYZ_t> collinear = {{0, 0, 0}, {10, 0, 0}, {25, 0, 0}, {31, 0, 0}, {70, 0, 0}};
  for (const double step : {1.0, 0.1, 0.01}) {
    SCOPED_TRACE(step);
    ExpectTrueDots(Rounded(Jittered(), step), host::View::kFront);
    ExpectTrueDots(Rounded(sixLights, step), host::View::kFront);
    ExpectTrueDots(Rounded(fourLights, step), host::View::kFront);
    ExpectTrueDots(Rounded(Jittered(), step, 1e6), host::View::kFront);   // up to 4.5e8 mm
    ExpectTrueDots(Rounded(Jittered(), step, 1e-4), host::View::kFront);  // 3 micrometres apart
  }
  ExpectTrueDots(collinear, host::View::kFront);
  for (const host::View view : {host::View::kFront, host::View::kTop, host::View::kSide}) ExpectTrueDots(Helix(), view);
}

TEST(RasterTest, ASingleLightIsOneCellAndADenseLatticeWithGapsStaysCells) {
  host::Layout one;
  one.points = {{5, 5, 5}};
  const Raster single(one, RasterOptions{});
  EXPECT_TRUE(single.cells());
  EXPECT_EQ(single.width(), 512u);
  EXPECT_EQ(single.height(), 512u);

  // A panel with a corner missing is still a grid; six lights on a 1 mm
  // lattice 60 mm wide are not.
  host::Layout panel = host::ParseLayout("grid:4x4");
  panel.points.pop_back();
  EXPECT_TRUE(Raster(panel, Options(1)).cells());
  host::Layout sparse;
  sparse.points = {{0, 0, 0}, {30, 0, 0}, {61, 0, 0}, {0, 30, 0}, {31, 30, 0}, {60, 31, 0}};
  EXPECT_FALSE(Raster(sparse, Options(1)).cells());
}

TEST(RasterTest, AWiredGridShowsEachLightAtItsPosition) {
  const host::Layout layout = host::ParseLayout("grid:5x3@10:columns,snake,from=bottom-right");
  const Zone zone = Colored(layout);
  const Raster raster(layout, Options(1));
  ASSERT_TRUE(raster.cells());
  RgbImage image;
  raster.Draw(zone.pixels, image);
  for (std::size_t i = 0; i < layout.points.size(); ++i) {
    const XYZ_t p = layout.points[i];
    EXPECT_EQ(image.At(static_cast<unsigned>(p.x / 10), static_cast<unsigned>(p.y / 10)), zone.pixels[i].color);
  }
}

}  // namespace
