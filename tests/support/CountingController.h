// The controller a test gives a mode in place of a host's: it counts the
// mode's ParametersChanged calls, so a test can tell when the list of
// settings was announced as changed.
//
// Threads: [main-thread], as the mode calls it on the thread that changed a
// setting.
#pragma once

#include "framework/Scene.h"

namespace test_support {

class CountingController : public ParametersController {
 public:
  void ParametersChanged() override { ++calls; }
  int calls = 0;
};

}  // namespace test_support
