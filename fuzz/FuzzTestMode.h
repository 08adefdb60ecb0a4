// The host tests' mode as the studio fuzzers use it: a small mode with a
// setting of every kind and settings that appear and vanish with others,
// on a layout of eight lights.
#pragma once

#include "host/layout/Layout.h"
#include "host/session/ModeSession.h"
#include "host/session/Plugin.h"
#include "test_mode.h"

namespace fuzz {

inline const host::ModeFactory kTestMode{[](ParametersController& c) -> Mode* { return new TestMode(c, {}); },
                                         [](Mode* m) { delete m; }};

inline const host::Layout& TestLayout() {
  static const host::Layout layout = host::ParseLayout("grid:4x2@10");
  return layout;
}

}  // namespace fuzz
