/*
 * Returns a valid rate unchanged, so constructors can check it while initialising a member they
 * later divide by.
 */
#include "host/run/FrameRate.h"

#include <stdexcept>
#include <string>

namespace host {

unsigned CheckedFps(unsigned fps) {
  if (fps == 0 || fps > kMaxFps) {
    throw std::invalid_argument("the frame rate must be from 1 to " + std::to_string(kMaxFps) + " frames per second");
  }
  return fps;
}

}  // namespace host
