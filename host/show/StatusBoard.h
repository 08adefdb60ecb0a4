// The show's latest status, published by the frame loop once a second and
// read by the status server's thread: a JSON document swapped whole under a
// lock, so a reader never sees half of one.
//
// Threads: [thread-safe]; one mutex guards the text, held only to copy it.
// Errors: none but std::bad_alloc.
#pragma once

#include <mutex>
#include <string>
#include <utility>

namespace host::show {

class StatusBoard {
 public:
  void Publish(std::string json) {
    std::lock_guard<std::mutex> lock(mutex_);
    json_ = std::move(json);
  }
  std::string Read() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return json_;
  }

 private:
  mutable std::mutex mutex_;
  std::string json_ = "{}";
};

}  // namespace host::show
