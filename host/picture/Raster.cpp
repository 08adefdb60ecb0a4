#include "host/picture/Raster.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

namespace host {
namespace {

// Positions closer than this (relative to the layout's extent) are the same.
double Tolerance(double extent) { return 1e-6 * std::max(1.0, extent); }

// The smallest gap between distinct sorted values, 0 when there is one value.
double SmallestGap(std::vector<double> values, double tol) {
  std::sort(values.begin(), values.end());
  double gap = 0;
  for (std::size_t i = 1; i < values.size(); ++i) {
    const double d = values[i] - values[i - 1];
    if (d > tol && (gap == 0 || d < gap)) gap = d;
  }
  return gap;
}

bool OnLattice(const std::vector<double>& values, double origin, double step) {
  if (step <= 0) return true;
  for (double v : values) {
    const double c = (v - origin) / step;
    if (std::fabs(c - std::round(c)) > 1e-3) return false;
  }
  return true;
}

// Smallest distance between two distinct points of the plane, by a sweep
// along u. The work is bounded; past the bound the best distance so far
// (never smaller than the true one) is taken.
double NearestDistance(const std::vector<double>& u, const std::vector<double>& v, double tol) {
  std::vector<std::size_t> order(u.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return u[a] < u[b]; });
  double best = 0;
  uint64_t budget = 20000000;
  for (std::size_t i = 0; i < order.size() && budget > 0; ++i) {
    for (std::size_t j = i + 1; j < order.size() && budget > 0; ++j, --budget) {
      const double du = u[order[j]] - u[order[i]];
      if (best > 0 && du >= best) break;
      const double dv = v[order[j]] - v[order[i]];
      const double d = std::sqrt(du * du + dv * dv);
      if (d > tol && (best == 0 || d < best)) best = d;
    }
  }
  return best;
}

}  // namespace

View ParseView(const std::string& name) {
  if (name == "front") return View::Front;
  if (name == "top") return View::Top;
  if (name == "side") return View::Side;
  throw std::invalid_argument("unknown view \"" + name + "\": use front, top or side");
}

Raster::Raster(const Layout& layout, const RasterOptions& options) {
  const std::size_t n = layout.points.size();
  if (n == 0) return;
  std::vector<double> u(n), v(n), depth(n);
  for (std::size_t i = 0; i < n; ++i) {
    const XYZ_t& p = layout.points[i];
    switch (options.view) {
      case View::Front: u[i] = p.x, v[i] = p.y, depth[i] = p.z; break;
      case View::Top: u[i] = p.x, v[i] = p.z, depth[i] = p.y; break;
      case View::Side: u[i] = p.z, v[i] = p.y, depth[i] = p.x; break;
    }
  }
  const auto [uMin, uMax] = std::minmax_element(u.begin(), u.end());
  const auto [vMin, vMax] = std::minmax_element(v.begin(), v.end());
  const auto [dMin, dMax] = std::minmax_element(depth.begin(), depth.end());
  const double u0 = *uMin, v0 = *vMin;
  const double uRange = *uMax - u0, vRange = *vMax - v0, dRange = *dMax - *dMin;
  const double tol = Tolerance(std::max({uRange, vRange, dRange}));

  double du = SmallestGap(u, tol), dv = SmallestGap(v, tol);
  const bool lattice = OnLattice(u, u0, du) && OnLattice(v, v0, dv);
  if (du == 0 && dv == 0) {
    du = dv = 1;
  } else if (du == 0) {
    du = dv;
  } else if (dv == 0) {
    dv = du;
  }
  if (!lattice) {
    const double d = NearestDistance(u, v, tol);
    du = dv = d > 0 ? d : 1;
  }
  cells_ = lattice && dRange <= tol;

  const double nu = lattice ? std::round(uRange / du) + 1 : uRange / du + 1;
  const double nv = lattice ? std::round(vRange / dv) + 1 : vRange / dv + 1;
  double s = options.cellPx;
  if (s == 0) {
    s = std::max(1.0, std::floor(std::min(options.fitWidth / nu, options.fitHeight / nv)));
  }
  if (nu * s > options.maxWidth || nv * s > options.maxHeight) {
    s = std::min(options.maxWidth / nu, options.maxHeight / nv);
  }
  const auto side = [](double extent, unsigned limit) {
    const double e = std::ceil(extent - 1e-9);
    return static_cast<unsigned>(std::clamp(e, 1.0, static_cast<double>(std::max(1u, limit))));
  };
  width_ = side(nu * s, options.maxWidth);
  height_ = side(nv * s, options.maxHeight);

  dotSize_ = cells_ ? 1 : std::max<int32_t>(1, static_cast<int32_t>(std::lround(0.8 * s)));
  dotMask_.assign(static_cast<std::size_t>(dotSize_) * dotSize_, 1);
  if (dotSize_ > 2) {
    const double r = dotSize_ / 2.0;
    for (int32_t j = 0; j < dotSize_; ++j) {
      for (int32_t i = 0; i < dotSize_; ++i) {
        const double x = i + 0.5 - r, y = j + 0.5 - r;
        dotMask_[static_cast<std::size_t>(j) * dotSize_ + i] = x * x + y * y <= r * r + 0.25 ? 1 : 0;
      }
    }
  }

  marks_.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    double cu = (u[i] - u0) / du, cv = (v[i] - v0) / dv;
    if (lattice) cu = std::round(cu), cv = std::round(cv);
    Mark m{static_cast<uint32_t>(i), 0, 0, 0, 0};
    if (cells_) {
      m.x0 = static_cast<int32_t>(std::floor(cu * s));
      m.y0 = static_cast<int32_t>(std::floor(cv * s));
      m.x1 = std::max(m.x0 + 1, static_cast<int32_t>(std::floor((cu + 1) * s)));
      m.y1 = std::max(m.y0 + 1, static_cast<int32_t>(std::floor((cv + 1) * s)));
    } else {
      m.x0 = static_cast<int32_t>(std::lround((cu + 0.5) * s - dotSize_ / 2.0));
      m.y0 = static_cast<int32_t>(std::lround((cv + 0.5) * s - dotSize_ / 2.0));
      if (dotSize_ == 1) {
        m.x0 = static_cast<int32_t>(std::floor((cu + 0.5) * s));
        m.y0 = static_cast<int32_t>(std::floor((cv + 0.5) * s));
      }
      m.x1 = m.x0 + dotSize_;
      m.y1 = m.y0 + dotSize_;
    }
    marks_.push_back(m);
  }
  if (!cells_) {
    // Farthest first, so the nearest light ends on top.
    std::stable_sort(marks_.begin(), marks_.end(),
                     [&](const Mark& a, const Mark& b) { return depth[a.light] > depth[b.light]; });
  }
}

void Raster::Draw(const std::vector<pixel>& pixels, RgbImage& out) const {
  if (out.width != width_ || out.height != height_) {
    out = RgbImage(width_, height_);
  } else {
    std::fill(out.rgb.begin(), out.rgb.end(), uint8_t{0});
  }
  const int32_t w = static_cast<int32_t>(width_), h = static_cast<int32_t>(height_);
  for (const Mark& m : marks_) {
    if (m.light >= pixels.size()) continue;
    const RGB_t c = pixels[m.light].color;
    for (int32_t y = std::max(0, m.y0); y < std::min(h, m.y1); ++y) {
      for (int32_t x = std::max(0, m.x0); x < std::min(w, m.x1); ++x) {
        if (!cells_ && dotMask_[static_cast<std::size_t>(y - m.y0) * dotSize_ + (x - m.x0)] == 0) continue;
        out.Set(static_cast<unsigned>(x), static_cast<unsigned>(y), c);
      }
    }
  }
}

}  // namespace host
