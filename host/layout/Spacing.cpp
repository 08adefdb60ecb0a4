/*
 * Reduces the lights to distinct sorted positions, samples them at an even step, and looks up each
 * sample's nearest neighbour in a k-d tree over all distinct positions. The median of those
 * distances is the result. Distances stay squared until the end, since squaring does not change
 * their order.
 */
#include "host/layout/Spacing.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace host {
namespace {

double Axis(const XYZ_t& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

// An implicit k-d tree: the median of each range splits it, along the axis
// in which the range spreads most.
class Tree {
 public:
  // axis_ takes its size from points_, not from the moved-from parameter, so points_ must stay
  // declared before it.
  explicit Tree(std::vector<XYZ_t> points) : points_(std::move(points)), axis_(points_.size(), 0) {
    Build(0, points_.size());
  }

  const std::vector<XYZ_t>& points() const { return points_; }

  // The squared distance from `q` to the nearest point farther than
  // sqrt(minSquared); infinity when there is none.
  double Nearest(const XYZ_t& q, double minSquared) const {
    double best = std::numeric_limits<double>::infinity();
    Search(q, minSquared, 0, points_.size(), best);
    return best;
  }

 private:
  // Works on the half-open range [lo, hi). Halving by position, not by value, keeps the depth
  // logarithmic even when many coordinates are equal.
  void Build(std::size_t lo, std::size_t hi) {
    if (hi - lo <= 1) return;
    double low[3] = {Axis(points_[lo], 0), Axis(points_[lo], 1), Axis(points_[lo], 2)};
    double high[3] = {low[0], low[1], low[2]};
    for (std::size_t i = lo; i < hi; ++i) {
      for (int a = 0; a < 3; ++a) {
        low[a] = std::min(low[a], Axis(points_[i], a));
        high[a] = std::max(high[a], Axis(points_[i], a));
      }
    }
    int axis = 0;
    for (int a = 1; a < 3; ++a) {
      if (high[a] - low[a] > high[axis] - low[axis]) axis = a;
    }
    // Search recomputes this same middle to find the node, so the two formulas must agree.
    const std::size_t mid = lo + (hi - lo) / 2;
    std::nth_element(points_.begin() + static_cast<std::ptrdiff_t>(lo),
                     points_.begin() + static_cast<std::ptrdiff_t>(mid),
                     points_.begin() + static_cast<std::ptrdiff_t>(hi),
                     [axis](const XYZ_t& a, const XYZ_t& b) { return Axis(a, axis) < Axis(b, axis); });
    axis_[mid] = static_cast<uint8_t>(axis);
    Build(lo, mid);
    Build(mid + 1, hi);
  }

  void Search(const XYZ_t& q, double minSquared, std::size_t lo, std::size_t hi, double& best) const {
    if (lo >= hi) return;
    const std::size_t mid = lo + (hi - lo) / 2;
    const XYZ_t& p = points_[mid];
    const double dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
    const double d = dx * dx + dy * dy + dz * dz;
    // Strictly greater, so the query's own position at distance 0 is passed over even with a
    // tolerance of 0.
    if (d > minSquared && d < best) best = d;
    if (hi - lo == 1) return;
    const int axis = axis_[mid];
    const double diff = Axis(q, axis) - Axis(p, axis);
    // The query's own side goes first to shrink `best`. The other side is at least |diff| away:
    // with diff = 3 and best = 4, 9 is not below 4 and that half is skipped.
    const bool left = diff < 0;
    Search(q, minSquared, left ? lo : mid + 1, left ? mid : hi, best);
    if (diff * diff < best) Search(q, minSquared, left ? mid + 1 : lo, left ? hi : mid, best);
  }

  std::vector<XYZ_t> points_;
  std::vector<uint8_t> axis_;
};

// Orders by x, then y, then z, which puts positions equal by Same next to each other, as
// std::unique needs.
bool Before(const XYZ_t& a, const XYZ_t& b) {
  if (a.x != b.x) return a.x < b.x;
  if (a.y != b.y) return a.y < b.y;
  return a.z < b.z;
}

bool Same(const XYZ_t& a, const XYZ_t& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

}  // namespace

double MedianNearestDistance(const std::vector<XYZ_t>& points, double tolerance) {
  std::vector<XYZ_t> unique = points;
  std::sort(unique.begin(), unique.end(), Before);
  unique.erase(std::unique(unique.begin(), unique.end(), Same), unique.end());
  if (unique.size() < 2) return 0;
  // The sample is taken in sorted order, so it does not depend on the order
  // of the lights.
  const std::size_t step = (unique.size() + kSpacingSample - 1) / kSpacingSample;
  std::vector<XYZ_t> sample;
  // The step is rounded up: 120000 positions give a step of 3 and 40000 samples. The copies must
  // be taken before `unique` is moved into the tree.
  for (std::size_t i = 0; i < unique.size(); i += step) sample.push_back(unique[i]);
  const Tree tree(std::move(unique));
  std::vector<double> nearest;
  nearest.reserve(sample.size());
  const double minSquared = tolerance * tolerance;
  for (const XYZ_t& q : sample) {
    const double d = tree.Nearest(q, minSquared);
    // Infinity means every other position lies within the tolerance; such a sample has no
    // neighbour to count.
    if (std::isfinite(d)) nearest.push_back(d);
  }
  if (nearest.empty()) return 0;
  // With an even count this is the lower middle, a distance that was really measured: index 1 of
  // 4.
  const auto middle = nearest.begin() + static_cast<std::ptrdiff_t>((nearest.size() - 1) / 2);
  std::nth_element(nearest.begin(), middle, nearest.end());
  return std::sqrt(*middle);
}

}  // namespace host
