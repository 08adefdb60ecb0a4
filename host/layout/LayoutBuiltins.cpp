// grid:, strip:, ring:, cube: layouts. Counts are whole decimal numbers and
// the pitch, after '@', a plain decimal number of millimetres; the number of
// lights is checked before anything is allocated. Each shape in the table
// carries its own point generator; grids and cubes take a wiring order.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/layout/LayoutParsers.h"
#include "host/util/Interrupted.h"

namespace host::layout_detail {
namespace {

constexpr double kDefaultPitch = 10.0;
constexpr double kMaxPitch = 1e6;
constexpr double kPi = 3.14159265358979323846;
// Points between two looks at the stop request.
constexpr uint64_t kPointsPerCheck = 65536;

struct Size {
  uint64_t a = 0, b = 1;  // the counts: W and H of a grid, N otherwise
  double pitch = kDefaultPitch;
};

struct Generator {
  const Size& size;
  const Wiring& wiring;
  const std::atomic<bool>* stop;
  std::vector<XYZ_t>& out;

  void Add(double x, double y, double z) {
    if (out.size() % kPointsPerCheck == 0) ThrowIfStopped(stop);
    out.push_back({x, y, z});
  }
  // The lattice point (i, j, k), `pitch` apart.
  void AddCell(uint64_t i, uint64_t j, uint64_t k) {
    const double p = size.pitch;
    Add(static_cast<double>(i) * p, static_cast<double>(j) * p, static_cast<double>(k) * p);
  }
};

// The cell (i, j) of a W x H grid that the k-th light of its wiring fills.
void GridCell(uint64_t k, uint64_t w, uint64_t h, const Wiring& wiring, uint64_t& i, uint64_t& j) {
  const uint64_t length = wiring.columns ? h : w;
  const uint64_t line = k / length;
  uint64_t along = k % length;
  if (wiring.snake && line % 2 == 1) along = length - 1 - along;
  i = wiring.columns ? line : along;
  j = wiring.columns ? along : line;
  if (wiring.right) i = w - 1 - i;
  if (wiring.bottom) j = h - 1 - j;
}

void Grid(Generator& g) {
  const uint64_t count = g.size.a * g.size.b;
  for (uint64_t k = 0; k < count; ++k) {
    uint64_t i = 0, j = 0;
    GridCell(k, g.size.a, g.size.b, g.wiring, i, j);
    g.AddCell(i, j, 0);
  }
}

void Strip(Generator& g) {
  for (uint64_t i = 0; i < g.size.a; ++i) g.AddCell(i, 0, 0);
}

void Ring(Generator& g) {
  // Neighbours are `pitch` apart along the circle.
  const double n = static_cast<double>(g.size.a);
  const double radius = n * g.size.pitch / (2.0 * kPi);
  for (uint64_t i = 0; i < g.size.a; ++i) {
    const double angle = 2.0 * kPi * static_cast<double>(i) / n;
    g.Add(radius * std::cos(angle), radius * std::sin(angle), 0.0);
  }
}

// Layer after layer along z, each wired as a grid; with snake every second
// layer runs back, so the wire goes on where the last layer ended.
void Cube(Generator& g) {
  const uint64_t n = g.size.a, layer = n * n;
  for (uint64_t k = 0; k < layer * n; ++k) {
    const uint64_t z = k / layer;
    uint64_t inLayer = k % layer;
    if (g.wiring.snake && z % 2 == 1) inLayer = layer - 1 - inLayer;
    uint64_t i = 0, j = 0;
    GridCell(inLayer, n, n, g.wiring, i, j);
    g.AddCell(i, j, z);
  }
}

struct Shape {
  const char* prefix;
  const char* syntax;
  bool twoCounts;  // WxH rather than N
  bool wirable;    // takes rows, columns, snake, from=
  bool cube;       // N x N x N lights
  void (*generate)(Generator&);
};

constexpr Shape kShapes[] = {
    {"grid:", "grid:WxH[@P]", true, true, false, Grid},
    {"strip:", "strip:N[@P]", false, false, false, Strip},
    {"ring:", "ring:N[@P]", false, false, false, Ring},
    {"cube:", "cube:N[@P]", false, true, true, Cube},
};

const Shape* FindShape(std::string_view piece) {
  for (const Shape& s : kShapes) {
    if (piece.substr(0, std::char_traits<char>::length(s.prefix)) == s.prefix) return &s;
  }
  return nullptr;
}

// A whole number of at most 9 digits (so products stay exact in 64 bits).
bool ParseCount(std::string_view text, uint64_t& out) {
  if (text.empty() || text.size() > 9) return false;
  out = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<uint64_t>(c - '0');
  }
  return out > 0;
}

bool ParsePitch(std::string_view text, double& out) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || c == '.')) return false;
  }
  const std::string terminated(text);
  char* end = nullptr;
  out = std::strtod(terminated.c_str(), &end);
  return end == terminated.c_str() + terminated.size() && out > 0 && out <= kMaxPitch;
}

Size ParseSize(const std::string& where, const Shape& shape, std::string_view body) {
  const std::string malformed = where + ": expected " + shape.syntax +
                                " with whole numbers from 1 and an optional pitch P in mm";
  Size size;
  const std::size_t at = body.find('@');
  if (at != std::string_view::npos) {
    if (!ParsePitch(body.substr(at + 1), size.pitch)) {
      throw LayoutError(where + ": the pitch must be a number of mm above 0 and at most 1000000");
    }
    body = body.substr(0, at);
  }
  if (shape.twoCounts) {
    const std::size_t x = body.find('x');
    if (x == std::string_view::npos || !ParseCount(body.substr(0, x), size.a) ||
        !ParseCount(body.substr(x + 1), size.b)) {
      throw LayoutError(malformed);
    }
  } else if (!ParseCount(body, size.a)) {
    throw LayoutError(malformed);
  }
  return size;
}

void CheckSize(const std::string& where, const Shape& shape, const Size& size, std::size_t room) {
  // a <= 999999999, so a * a fits in 64 bits; the cube only after a check.
  const uint64_t square = shape.cube ? size.a * size.a : size.a * size.b;
  const bool tooMany = square > room || (shape.cube && square * size.a > room);
  if (tooMany) throw LayoutError(where + ": more than " + std::to_string(kMaxLights) + " lights");
  // The farthest light must stay within the coordinate limit.
  const uint64_t span = size.a > size.b ? size.a : size.b;
  if (static_cast<double>(span) * size.pitch > kMaxCoordinate) {
    throw LayoutError(where + ": the layout reaches farther than 1e9 mm from the origin");
  }
}

}  // namespace

bool IsBuiltin(std::string_view piece) { return FindShape(piece) != nullptr; }

Layout ParseBuiltin(const std::string& where, std::string_view piece, std::size_t room,
                    const std::atomic<bool>* stop) {
  const Shape& shape = *FindShape(piece);
  std::string_view body = piece.substr(std::char_traits<char>::length(shape.prefix));
  const std::size_t optionsAt = body.find_first_of(":,");
  PieceOptions options;
  if (optionsAt != std::string_view::npos) {
    options = ParseOptions(where, body.substr(optionsAt + 1), shape.wirable);
    body = body.substr(0, optionsAt);
  }
  const Size size = ParseSize(where, shape, body);
  CheckSize(where, shape, size, room);

  Layout layout;
  layout.source = std::string(piece);
  layout.points.reserve(shape.cube ? size.a * size.a * size.a : size.a * size.b);
  Generator generator{size, options.wiring, stop, layout.points};
  shape.generate(generator);
  Place(where, options.placement, layout);
  return layout;
}

}  // namespace host::layout_detail
