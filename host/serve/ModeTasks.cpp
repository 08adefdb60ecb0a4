/*
 * Passes tasks from one thread to another through a bounded queue that is emptied in one swap.
 */
#include "host/serve/ModeTasks.h"

#include <utility>

namespace host::serve {

bool ModeTasks::Post(Task task) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (closed_ || tasks_.size() >= kMaxTasks) return false;
  tasks_.push_back(std::move(task));
  return true;
}

void ModeTasks::RunPending(ModeSession& session, uint64_t nextFrame) {
  std::deque<Task> batch;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Tasks posted while the batch runs wait for the next call.
    batch.swap(tasks_);
  }
  for (Task& task : batch) task(session, nextFrame);
}

void ModeTasks::Close() {
  // Declared before the lock, so the dropped tasks are destroyed after the mutex is released.
  std::deque<Task> dropped;
  const std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  dropped.swap(tasks_);
}

}  // namespace host::serve
