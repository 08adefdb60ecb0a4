#include "host/picture/Raster.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace {

using host::Raster;
using host::RasterOptions;
using host::RgbImage;

// Gives every light a colour of its own: its index in r and g.
Zone Coloured(const host::Layout& layout) {
  Zone zone = host::BuildZone(layout);
  for (std::size_t i = 0; i < zone.pixels.size(); ++i) {
    zone.pixels[i].color = RGB_t{static_cast<uint8_t>(i + 1), static_cast<uint8_t>((i + 1) >> 8), 200};
  }
  return zone;
}

RasterOptions Options(unsigned cellPx, host::View view = host::View::Front) {
  RasterOptions o;
  o.cellPx = cellPx;
  o.view = view;
  return o;
}

TEST(RasterTest, AGridIsItsPixelsInOrderOneCellPerLight) {
  const host::Layout layout = host::ParseLayout("grid:4x3@7");
  const Zone zone = Coloured(layout);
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
  const Zone zone = Coloured(cube);
  RgbImage image;
  struct Case {
    host::View view;
    unsigned light[4];  // seen at cells (0,0), (1,0), (0,1), (1,1)
  };
  const Case cases[] = {
      {host::View::Front, {0, 1, 2, 3}},  // z = 0 in front
      {host::View::Top, {0, 1, 4, 5}},    // across x, down z, y = 0 on top
      {host::View::Side, {0, 4, 2, 6}},   // across z, down y, x = 0 nearest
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
  const Zone zone = Coloured(ring);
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

}  // namespace
