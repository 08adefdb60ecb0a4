// One host's share of a zone split over hosts, as the lights that host's
// mode is given: the share's lights in zone order, then two hidden lights at
// the corners of the whole zone's bounding box. A mode that colours each
// light by its position, the zone's bounds, the time and its settings then
// gives the share's lights exactly the colours they get in the whole zone;
// the hidden lights are rendered and never sent.
//
// Threads: [thread-safe] a pure function. Errors: std::invalid_argument for
// a share beyond the layout's lights; std::bad_alloc.
#pragma once

#include <cstddef>

#include "host/layout/LayoutTypes.h"

namespace host {

// The lights a share adds to its own: the two bounding corners.
inline constexpr std::size_t kHiddenCorners = 2;

// Lights `first` to `last` of `whole` (inclusive), then its lowest and its
// highest corner.
Layout ShareOfLayout(const Layout& whole, std::size_t first, std::size_t last);

}  // namespace host
