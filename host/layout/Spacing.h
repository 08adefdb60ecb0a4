// How far apart neighbouring lights typically are: the median, over the
// lights, of the distance from a light to the nearest other one. The picture
// of a layout sizes its dots by it and `modehost layout` reports it.
//
// Lights closer than `tolerance` count as one position, so lights stacked
// along a line of sight, or listed twice, do not make the spacing 0. Up to
// kSpacingSample positions are measured (an even spread of them beyond), each
// against all others through a k-d tree: O(n log n) for any layout.
//
// Threads: [thread-safe] a pure function. Errors: none besides std::bad_alloc.
#pragma once

#include <cstddef>
#include <vector>

#include "framework/Scene.h"

namespace host {

inline constexpr std::size_t kSpacingSample = 50000;

// 0 when there are fewer than two distinct positions.
double MedianNearestDistance(const std::vector<XYZ_t>& points, double tolerance);

}  // namespace host
