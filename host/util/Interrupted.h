// A stop request seen in the middle of a long piece of work (reading a large
// layout, encoding a large picture): the work throws Interrupted at its next
// cancellation point, which a command turns into its interrupted exit, its
// half-written file removed by the file's own guard.
//
// A cancellation point costs one relaxed load; the work calls it often
// enough (every few thousand lines, tokens, points or picture rows) that a
// request is seen within about 100 ms.
//
// Threads: [thread-safe]. Errors: ThrowIfStopped throws Interrupted.
#pragma once

#include <atomic>
#include <stdexcept>

namespace host {

class Interrupted : public std::runtime_error {
 public:
  Interrupted() : std::runtime_error("interrupted") {}
};

// `stop` may be null: the work then runs to its end.
inline void ThrowIfStopped(const std::atomic<bool>* stop) {
  if (stop != nullptr && stop->load(std::memory_order_relaxed)) throw Interrupted();
}

}  // namespace host
