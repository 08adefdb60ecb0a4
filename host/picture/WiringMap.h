// A picture of a layout's wiring, to check a mapping against the real
// installation before driving lights: every light a dot coloured from orange
// (the first) to blue (the last), a grey line through them in their order,
// a white ring round the first light and the index beside every Nth light.
//
// The lights stand where Raster puts them (the same projection, `view`), in
// a picture fitted to about `size` pixels on its long side.
//
// Threads: [thread-safe] a pure function. Errors: std::bad_alloc.
#pragma once

#include "host/layout/LayoutTypes.h"
#include "host/picture/Image.h"
#include "host/picture/Raster.h"

namespace host {

struct WiringMapOptions {
  View view = View::kFront;
  unsigned size = 1024;
  unsigned labelEvery = 0;  // 0: a round step giving about 40 labels
};

RgbImage DrawWiringMap(const Layout& layout, const WiringMapOptions& options);

// The step DrawWiringMap labels by when it is not given: 1, 2, 5, 10, 20, ...
unsigned LabelStep(std::size_t lights);

}  // namespace host
