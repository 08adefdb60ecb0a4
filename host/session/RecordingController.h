// The host's ParametersController: it records every ParametersChanged call
// so that the host knows to ask the mode for its settings again.
//
// Ownership: must outlive the mode it was given to (the mode keeps a
// reference for its whole life); ModeSession holds one for its mode.
//
// Threads: [main-thread] the mode calls ParametersChanged on the thread that
// changed a setting, which in this host is always the main thread.
//
// Errors: none.
#pragma once

#include <cstdint>

#include "framework/Scene.h"

namespace host {

class RecordingController final : public ParametersController {
 public:
  void ParametersChanged() override { ++changes_; }
  // Number of ParametersChanged calls so far, for a reader to compare with
  // the count it saw when it last read the list.
  uint64_t changes() const { return changes_; }

 private:
  uint64_t changes_ = 0;
};

}  // namespace host
