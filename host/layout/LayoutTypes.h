// The value every layout reader produces, its error type and the limits all
// of them enforce. Kept apart from Layout.h so the readers behind ParseLayout
// need not include the front door they implement.
//
// Threads: [thread-safe] (constants and plain values). Errors: none here;
// LayoutError is what every reader throws.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/Scene.h"

namespace host {

// Upper bound on the number of lights of any layout (2048 x 2048).
inline constexpr std::size_t kMaxLights = std::size_t{1} << 22;
// Upper bound on the distance of a coordinate from the origin, in mm.
inline constexpr double kMaxCoordinate = 1e9;

class LayoutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Layout {
  // Positions in millimetres, in the order the lights are addressed.
  std::vector<XYZ_t> points;
  // The description it was made from, for messages.
  std::string source;
};

}  // namespace host
