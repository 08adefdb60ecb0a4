// grid:, strip:, ring:, cube: layouts. Counts are whole decimal numbers and
// the pitch, after '@', a plain decimal number of millimetres; the product
// of the counts is checked before anything is allocated.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/layout/LayoutParsers.h"

namespace host::layout_detail {
namespace {

constexpr double kDefaultPitch = 10.0;
constexpr double kMaxPitch = 1e6;
constexpr double kPi = 3.14159265358979323846;

struct Shape {
  const char* prefix;
  const char* syntax;
  int dimensions;  // counts in the description: 2 for grid, 1 otherwise
};

constexpr Shape kShapes[] = {
    {"grid:", "grid:WxH[@P]", 2},
    {"strip:", "strip:N[@P]", 1},
    {"ring:", "ring:N[@P]", 1},
    {"cube:", "cube:N[@P]", 1},
};

// A whole number of at most 9 digits (so products stay exact in 64 bits).
bool ParseCount(const std::string& text, uint64_t& out) {
  if (text.empty() || text.size() > 9) return false;
  out = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<uint64_t>(c - '0');
  }
  return out > 0;
}

bool ParsePitch(const std::string& text, double& out) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || c == '.')) return false;
  }
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && out > 0 && out <= kMaxPitch;
}

}  // namespace

bool ParseBuiltin(const std::string& description, Layout& out) {
  const Shape* shape = nullptr;
  for (const Shape& s : kShapes) {
    if (description.rfind(s.prefix, 0) == 0) shape = &s;
  }
  if (shape == nullptr) return false;

  const std::string where = "layout \"" + description + "\"";
  const std::string malformed = where + ": expected " + shape->syntax +
                                " with whole numbers from 1 and an optional pitch P in mm";
  std::string body = description.substr(std::string(shape->prefix).size());
  double pitch = kDefaultPitch;
  const std::size_t at = body.find('@');
  if (at != std::string::npos) {
    if (!ParsePitch(body.substr(at + 1), pitch)) {
      throw LayoutError(where + ": the pitch must be a number of mm above 0 and at most 1000000");
    }
    body.resize(at);
  }

  uint64_t a = 0, b = 1;
  if (shape->dimensions == 2) {
    const std::size_t x = body.find('x');
    if (x == std::string::npos || !ParseCount(body.substr(0, x), a) || !ParseCount(body.substr(x + 1), b)) {
      throw LayoutError(malformed);
    }
  } else if (!ParseCount(body, a)) {
    throw LayoutError(malformed);
  }

  const std::string prefix = shape->prefix;
  const bool cube = prefix == "cube:";
  // a <= 999999999, so a * a fits in 64 bits; the cube only after a check.
  const uint64_t square = cube ? a * a : a * b;
  const bool tooMany = square > kMaxLights || (cube && square * a > kMaxLights);
  if (tooMany) {
    throw LayoutError(where + ": more than " + std::to_string(kMaxLights) + " lights");
  }
  // The farthest light must stay within the coordinate limit.
  const uint64_t span = a > b ? a : b;
  if (static_cast<double>(span) * pitch > kMaxCoordinate) {
    throw LayoutError(where + ": the layout reaches farther than 1e9 mm from the origin");
  }

  out.source = description;
  out.points.clear();
  if (prefix == "grid:") {
    out.points.reserve(a * b);
    for (uint64_t j = 0; j < b; ++j) {
      for (uint64_t i = 0; i < a; ++i) {
        out.points.push_back({static_cast<double>(i) * pitch, static_cast<double>(j) * pitch, 0.0});
      }
    }
  } else if (prefix == "strip:") {
    out.points.reserve(a);
    for (uint64_t i = 0; i < a; ++i) out.points.push_back({static_cast<double>(i) * pitch, 0.0, 0.0});
  } else if (prefix == "ring:") {
    // Neighbours are `pitch` apart along the circle.
    const double radius = static_cast<double>(a) * pitch / (2.0 * kPi);
    out.points.reserve(a);
    for (uint64_t i = 0; i < a; ++i) {
      const double angle = 2.0 * kPi * static_cast<double>(i) / static_cast<double>(a);
      out.points.push_back({radius * std::cos(angle), radius * std::sin(angle), 0.0});
    }
  } else {
    out.points.reserve(a * a * a);
    for (uint64_t k = 0; k < a; ++k) {
      for (uint64_t j = 0; j < a; ++j) {
        for (uint64_t i = 0; i < a; ++i) {
          out.points.push_back({static_cast<double>(i) * pitch, static_cast<double>(j) * pitch,
                                static_cast<double>(k) * pitch});
        }
      }
    }
  }
  return true;
}

}  // namespace host::layout_detail
