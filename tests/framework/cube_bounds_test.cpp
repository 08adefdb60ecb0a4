/*
 * Tests the geometry of cube_bounds: its field order, its two distance queries and its containment
 * check. Tests other than the first build their boxes with Box, so they do not depend on member
 * order. The expected distances run to the farthest corner, and containment includes the faces
 * without any tolerance. Inverted and NaN bounds contain nothing, while a NaN must still show up
 * in a distance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "framework/Scene.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Fills the box by axis, whatever the member order.
cube_bounds Box(double xmin, double xmax, double ymin, double ymax, double zmin, double zmax) {
  cube_bounds b{};
  b.x_min = xmin;
  b.x_max = xmax;
  b.y_min = ymin;
  b.y_max = ymax;
  b.z_min = zmin;
  b.z_max = zmax;
  return b;
}

// A braced list fills members in declaration order, so 3 lands in z_max and 4 in z_min. Reordering
// the fields would still compile but change the meaning of such lists.
TEST(CubeBounds, MemberOrderIsXThenZThenYLargestFirst) {
  const cube_bounds b{1, 2, 3, 4, 5, 6};
  EXPECT_EQ(b.x_min, 1);
  EXPECT_EQ(b.x_max, 2);
  EXPECT_EQ(b.z_max, 3);
  EXPECT_EQ(b.z_min, 4);
  EXPECT_EQ(b.y_max, 5);
  EXPECT_EQ(b.y_min, 6);
}

TEST(CubeBounds, ZeroBox) {
  const cube_bounds b = Box(0, 0, 0, 0, 0, 0);
  EXPECT_EQ(b.max_distance(), 0.0);
  EXPECT_EQ(b.max_distance_from({3, 4, 0}), 5.0);
  EXPECT_EQ(b.max_distance_from({0, 0, 0}), 0.0);
  EXPECT_TRUE(b.contains({0, 0, 0}));
  // Squaring 1e-300 underflows to 0, so a check based on squared distance would wrongly accept
  // this point.
  EXPECT_FALSE(b.contains({1e-300, 0, 0}));
  EXPECT_FALSE(b.contains({0, -1e-300, 0}));
  EXPECT_FALSE(b.contains({0, 0, 1e-300}));
}

TEST(CubeBounds, UnitCube) {
  const cube_bounds b = Box(0, 1, 0, 1, 0, 1);
  EXPECT_DOUBLE_EQ(b.max_distance(), std::sqrt(3.0));
  EXPECT_NEAR(b.max_distance(), 1.7320508, 1e-7);
  EXPECT_DOUBLE_EQ(b.max_distance_from({0, 0, 0}), std::sqrt(3.0));
  EXPECT_DOUBLE_EQ(b.max_distance_from({0.5, 0.5, 0.5}), std::sqrt(0.75));
  EXPECT_TRUE(b.contains({1, 1, 1}));
  EXPECT_TRUE(b.contains({0, 0, 0}));
  EXPECT_TRUE(b.contains({0.5, 1, 0}));
  EXPECT_FALSE(b.contains({1.0000001, 0.5, 0.5}));
  EXPECT_FALSE(b.contains({0.5, 1.0000001, 0.5}));
  EXPECT_FALSE(b.contains({0.5, 0.5, 1.0000001}));
  EXPECT_FALSE(b.contains({-0.0000001, 0.5, 0.5}));
}

TEST(CubeBounds, LongBoxUsesTheFarthestCorner) {
  const cube_bounds b = Box(0, 4, 0, 2, 0, 1);
  EXPECT_DOUBLE_EQ(b.max_distance(), std::sqrt(21.0));
  EXPECT_DOUBLE_EQ(b.max_distance_from({4, 0, 0}), std::sqrt(21.0));
  // The farthest corner from (0, 0, 4) is (4, 2, 0): 16 + 4 + 16 = 36, whose root is 6.
  EXPECT_DOUBLE_EQ(b.max_distance_from({0, 0, 4}), 6.0);
  EXPECT_TRUE(b.contains({4, 2, 1}));
  EXPECT_FALSE(b.contains({4, 2.5, 1}));
}

TEST(CubeBounds, MaxDistanceAddsZThenXThenY) {
  // With y's term far larger than the other two, adding z and x first keeps
  // both of them (1 + 1 + 1e16 is exact); any order that adds y's term
  // before one of them loses that 1 to rounding.
  const cube_bounds b = Box(0, 1, 0, 1e8, 0, 1);
  const double dz2 = 1.0, dx2 = 1.0, dy2 = 1e16;
  // Confirms that the two orders still differ after the root. The match below must be exact,
  // because EXPECT_DOUBLE_EQ allows a few units of rounding and would accept both.
  ASSERT_NE(std::sqrt((dz2 + dx2) + dy2), std::sqrt((dz2 + dy2) + dx2));
  EXPECT_EQ(b.max_distance(), std::sqrt((dz2 + dx2) + dy2));
}

TEST(CubeBounds, InvertedAxisContainsNothing) {
  const std::vector<cube_bounds> boxes = {Box(1, 0, 0, 1, 0, 1), Box(0, 1, 1, 0, 0, 1),
                                          Box(0, 1, 0, 1, 1, 0)};
  for (const cube_bounds& b : boxes) {
    // Each v lies within the two normal axes, so only the inverted one can reject the point.
    for (double v : {0.0, 0.5, 1.0}) {
      EXPECT_FALSE(b.contains({v, v, v}));
    }
  }
}

TEST(CubeBounds, NaNIsNeverContained) {
  const cube_bounds b = Box(-1, 1, -1, 1, -1, 1);
  EXPECT_FALSE(b.contains({kNaN, 0, 0}));
  EXPECT_FALSE(b.contains({0, kNaN, 0}));
  EXPECT_FALSE(b.contains({0, 0, kNaN}));
  const cube_bounds nanBox = Box(kNaN, kNaN, kNaN, kNaN, kNaN, kNaN);
  EXPECT_FALSE(nanBox.contains({0, 0, 0}));
}

TEST(CubeBounds, NaNDistanceIsReportedNotHidden) {
  const cube_bounds b = Box(0, 1, 0, 1, 0, 1);
  EXPECT_TRUE(std::isnan(b.max_distance_from({kNaN, 0, 0})));
  // Only one x bound is NaN, so a maximum like std::fmax would return the finite distance to the
  // other face.
  EXPECT_TRUE(std::isnan(Box(0, kNaN, 0, 1, 0, 1).max_distance_from({0, 0, 0})));
  EXPECT_TRUE(std::isnan(Box(kNaN, 1, 0, 1, 0, 1).max_distance_from({0, 0, 0})));
}

}  // namespace
