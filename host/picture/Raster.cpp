#include "host/picture/Raster.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "host/layout/Spacing.h"

namespace host {
namespace {

// At least this share of a lattice's cells must hold a light for the layout
// to be drawn as cells; sparser lattices (measured positions rounded to
// 0.1 mm) are points, not a grid.
constexpr double kDenseShare = 0.5;
// A dot's diameter as a share of the typical spacing, and its smallest size.
constexpr double kDotShare = 0.8;
constexpr int32_t kMinDotPx = 2;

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

}  // namespace

// The layout seen in the picture's plane: u across, v down, depth away.
struct Raster::Projection {
  std::vector<double> u, v, depth;
  double u0 = 0, v0 = 0, uRange = 0, vRange = 0, dRange = 0;
};

// The spacing of the lattice the lights are placed on, and its extent in
// spacings.
struct Raster::Geometry {
  double du = 1, dv = 1, nu = 1, nv = 1;
};

namespace {

Raster::Projection Project(const Layout& layout, View view) {
  Raster::Projection p;
  const std::size_t n = layout.points.size();
  p.u.resize(n), p.v.resize(n), p.depth.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const XYZ_t& q = layout.points[i];
    switch (view) {
      case View::kFront: p.u[i] = q.x, p.v[i] = q.y, p.depth[i] = q.z; break;
      case View::kTop: p.u[i] = q.x, p.v[i] = q.z, p.depth[i] = q.y; break;
      case View::kSide: p.u[i] = q.z, p.v[i] = q.y, p.depth[i] = q.x; break;
    }
  }
  const auto [uMin, uMax] = std::minmax_element(p.u.begin(), p.u.end());
  const auto [vMin, vMax] = std::minmax_element(p.v.begin(), p.v.end());
  const auto [dMin, dMax] = std::minmax_element(p.depth.begin(), p.depth.end());
  p.u0 = *uMin, p.v0 = *vMin;
  p.uRange = *uMax - p.u0, p.vRange = *vMax - p.v0, p.dRange = *dMax - *dMin;
  return p;
}

// Whether the lights fill at least kDenseShare of the nu x nv lattice cells.
bool Dense(const Raster::Projection& p, double du, double dv, double nu, double nv) {
  const double n = static_cast<double>(p.u.size());
  if (n < kDenseShare * nu * nv) return false;  // too few lights, even all apart
  // Here nu * nv <= n / kDenseShare: one bit per cell is a small table.
  const auto columns = static_cast<std::size_t>(nu);
  std::vector<bool> filled(columns * static_cast<std::size_t>(nv), false);
  std::size_t distinct = 0;
  for (std::size_t i = 0; i < p.u.size(); ++i) {
    const auto cu = static_cast<std::size_t>(std::round((p.u[i] - p.u0) / du));
    const auto cv = static_cast<std::size_t>(std::round((p.v[i] - p.v0) / dv));
    const std::size_t cell = std::min(cv, static_cast<std::size_t>(nv) - 1) * columns + std::min(cu, columns - 1);
    if (!filled[cell]) filled[cell] = true, ++distinct;
  }
  return static_cast<double>(distinct) >= kDenseShare * nu * nv;
}

}  // namespace

View ParseView(const std::string& name) {
  if (name == "front") return View::kFront;
  if (name == "top") return View::kTop;
  if (name == "side") return View::kSide;
  throw std::invalid_argument("unknown view \"" + name + "\": use front, top or side");
}

Raster::Raster(const Layout& layout, const RasterOptions& options) {
  if (layout.points.empty()) return;
  const Projection p = Project(layout, options.view);
  const double tol = Tolerance(std::max({p.uRange, p.vRange, p.dRange}));
  Geometry g;
  cells_ = p.dRange <= tol && FindCells(p, tol, g);
  if (!cells_) {
    std::vector<XYZ_t> plane(p.u.size());
    for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = {p.u[i], p.v[i], 0.0};
    const double d = MedianNearestDistance(plane, tol);
    g.du = g.dv = d > 0 ? d : 1;
    g.nu = p.uRange / g.du + 1;
    g.nv = p.vRange / g.dv + 1;
  }
  const double s = Fit(g, options);
  scale_ = s;
  dotSize_ = cells_ ? 1 : std::max<int32_t>(kMinDotPx, static_cast<int32_t>(std::lround(kDotShare * s)));
  MakeDotMask();
  Place(p, g, s);
}

bool Raster::FindCells(const Projection& p, double tol, Geometry& g) {
  g.du = SmallestGap(p.u, tol), g.dv = SmallestGap(p.v, tol);
  if (!OnLattice(p.u, p.u0, g.du) || !OnLattice(p.v, p.v0, g.dv)) return false;
  if (g.du == 0 && g.dv == 0) {
    g.du = g.dv = 1;
  } else if (g.du == 0) {
    g.du = g.dv;
  } else if (g.dv == 0) {
    g.dv = g.du;
  }
  g.nu = std::round(p.uRange / g.du) + 1;
  g.nv = std::round(p.vRange / g.dv) + 1;
  return Dense(p, g.du, g.dv, g.nu, g.nv);
}

double Raster::Fit(const Geometry& g, const RasterOptions& options) {
  double s = options.cellPx;
  if (s == 0) s = std::max(1.0, std::floor(std::min(options.fitWidth / g.nu, options.fitHeight / g.nv)));
  if (g.nu * s > options.maxWidth || g.nv * s > options.maxHeight) {
    s = std::min(options.maxWidth / g.nu, options.maxHeight / g.nv);
  }
  const auto side = [](double extent, unsigned limit) {
    const double e = std::ceil(extent - 1e-9);
    return static_cast<unsigned>(std::clamp(e, 1.0, static_cast<double>(std::max(1u, limit))));
  };
  width_ = side(g.nu * s, options.maxWidth);
  height_ = side(g.nv * s, options.maxHeight);
  return s;
}

void Raster::MakeDotMask() {
  dotMask_.assign(static_cast<std::size_t>(dotSize_) * dotSize_, 1);
  if (dotSize_ <= 2) return;
  const double r = dotSize_ / 2.0;
  for (int32_t j = 0; j < dotSize_; ++j) {
    for (int32_t i = 0; i < dotSize_; ++i) {
      const double x = i + 0.5 - r, y = j + 0.5 - r;
      dotMask_[static_cast<std::size_t>(j) * dotSize_ + i] = x * x + y * y <= r * r + 0.25 ? 1 : 0;
    }
  }
}

void Raster::Place(const Projection& p, const Geometry& g, double s) {
  const std::size_t n = p.u.size();
  marks_.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    double cu = (p.u[i] - p.u0) / g.du, cv = (p.v[i] - p.v0) / g.dv;
    Mark m{static_cast<uint32_t>(i), 0, 0, 0, 0, 0, 0};
    if (cells_) {
      cu = std::round(cu), cv = std::round(cv);
      m.x0 = static_cast<int32_t>(std::floor(cu * s));
      m.y0 = static_cast<int32_t>(std::floor(cv * s));
      m.x1 = std::max(m.x0 + 1, static_cast<int32_t>(std::floor((cu + 1) * s)));
      m.y1 = std::max(m.y0 + 1, static_cast<int32_t>(std::floor((cv + 1) * s)));
    } else {
      const double x = (cu + 0.5) * s, y = (cv + 0.5) * s;
      m.x0 = static_cast<int32_t>(std::lround(x - dotSize_ / 2.0));
      m.y0 = static_cast<int32_t>(std::lround(y - dotSize_ / 2.0));
      m.x1 = m.x0 + dotSize_;
      m.y1 = m.y0 + dotSize_;
      m.coreX = std::min(static_cast<int32_t>(std::floor(x)), static_cast<int32_t>(width_) - 1);
      m.coreY = std::min(static_cast<int32_t>(std::floor(y)), static_cast<int32_t>(height_) - 1);
    }
    marks_.push_back(m);
  }
  if (!cells_) {
    // Farthest first, so the nearest light ends on top.
    std::stable_sort(marks_.begin(), marks_.end(),
                     [&](const Mark& a, const Mark& b) { return p.depth[a.light] > p.depth[b.light]; });
  }
}

std::vector<Raster::Spot> Raster::Centres() const {
  std::vector<Spot> centres(marks_.size());
  for (const Mark& m : marks_) {
    if (cells_) {
      centres[m.light] = {(m.x0 + m.x1) / 2.0, (m.y0 + m.y1) / 2.0};
    } else {
      centres[m.light] = {m.coreX + 0.5, m.coreY + 0.5};
    }
  }
  return centres;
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
  if (cells_) return;
  // Every light keeps its centre pixel, also where a nearer dot or a close
  // neighbour covers the rest of it.
  for (const Mark& m : marks_) {
    if (m.light >= pixels.size()) continue;
    out.Set(static_cast<unsigned>(m.coreX), static_cast<unsigned>(m.coreY), pixels[m.light].color);
  }
}

}  // namespace host
