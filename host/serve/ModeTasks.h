// Work on the mode that the server's thread hands to the frame loop: the
// frame loop is the only thread that calls the mode, so a request that reads
// or changes settings becomes a task here, run in RunLive's `between` hook,
// never while a frame renders. A task answers its request itself (by
// posting the reply back to the server's thread).
//
// Bounded: at most kMaxTasks wait; Post refuses more, and refuses all once
// closed (the run is over), so a request can always be answered at once.
//
// Threads: [thread-safe] Post and Close; RunPending on the frame loop's
// thread only. One mutex guards the queue; tasks run outside it.
// Errors: exceptions of a task pass through RunPending (tasks catch their
// own; one that does not is a bug that ends the run).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "host/session/ModeSession.h"

namespace host::serve {

class ModeTasks {
 public:
  // `nextFrame`: the number of the frame that renders after the task.
  using Task = std::function<void(ModeSession& session, uint64_t nextFrame)>;
  static constexpr std::size_t kMaxTasks = 256;

  bool Post(Task task);
  void RunPending(ModeSession& session, uint64_t nextFrame);
  // Refuses new tasks and drops the waiting ones.
  void Close();

 private:
  std::mutex mutex_;
  std::deque<Task> tasks_;
  bool closed_ = false;
};

}  // namespace host::serve
