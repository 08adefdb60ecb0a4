// Work the show studio's server hands to the show's frame loop: reading a
// zone's settings, its preset, the zone list. The loop runs them between
// frames (ShowOptions::between), the one thread that touches the zones; a
// task answers its request itself.
//
// Bounded: at most kMaxTasks wait; Post refuses more, and all once closed.
//
// Threads: [thread-safe] Post and Close; RunPending on the frame loop's
// thread. One mutex guards the queue; tasks run outside it.
// Errors: a task's own exception passes through RunPending (tasks catch
// their own).
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#include "host/show/Show.h"

namespace host::studio {

class ShowTasks {
 public:
  using Task = std::function<void(show::Show& show, const show::ZoneTick& tick)>;
  static constexpr std::size_t kMaxTasks = 256;

  bool Post(Task task) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (closed_ || tasks_.size() >= kMaxTasks) return false;
    tasks_.push_back(std::move(task));
    return true;
  }
  void RunPending(show::Show& show, const show::ZoneTick& tick) {
    std::deque<Task> batch;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      batch.swap(tasks_);
    }
    for (Task& task : batch) task(show, tick);
  }
  void Close() {
    std::deque<Task> dropped;
    const std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    dropped.swap(tasks_);
  }

 private:
  std::mutex mutex_;
  std::deque<Task> tasks_;
  bool closed_ = false;
};

}  // namespace host::studio
