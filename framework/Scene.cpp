#include "framework/Scene.h"

#include <cmath>

namespace {

double Distance(XYZ_t p, double cx, double cy, double cz) {
  const double dx = p.x - cx;
  const double dy = p.y - cy;
  const double dz = p.z - cz;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

double cube_bounds::max_distance() const {
  const double dz = z_max - z_min;
  const double dx = x_max - x_min;
  const double dy = y_max - y_min;
  return std::sqrt(dz * dz + dx * dx + dy * dy);
}

double cube_bounds::max_distance_from(XYZ_t p) const {
  const double xs[2] = {x_min, x_max};
  const double ys[2] = {y_min, y_max};
  const double zs[2] = {z_min, z_max};
  double best = Distance(p, xs[0], ys[0], zs[0]);
  for (double cx : xs) {
    for (double cy : ys) {
      for (double cz : zs) {
        const double d = Distance(p, cx, cy, cz);
        // A NaN distance (a NaN coordinate somewhere) must not be hidden
        // behind a number: once seen it stays the answer.
        if (d > best || std::isnan(d)) {
          best = d;
        }
        if (std::isnan(best)) {
          return best;
        }
      }
    }
  }
  return best;
}

bool cube_bounds::contains(XYZ_t p) const {
  // Every comparison with a NaN is false, so a NaN is never inside.
  return x_min <= p.x && p.x <= x_max && y_min <= p.y && p.y <= y_max && z_min <= p.z &&
         p.z <= z_max;
}
