// Changes to a running show, posted from other threads (the studio's
// server, the MQTT client) and taken by the frame loop between frames, so
// the loop stays the one thread that touches the zones.
//
// Bounded: at most kMaxPending changes wait; Post refuses more (and all once
// closed), so a flood of messages costs memory it cannot grow.
//
// Threads: [thread-safe] Post and Close; Take on the frame loop's thread.
// One mutex guards the queue; answers are called outside it.
// Errors: none; an answer's own exception passes through Take's caller.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/show/ZoneChange.h"

namespace host::show {

struct PostedChange {
  std::string zone;  // empty: every zone
  ZoneChange change;
  // Called on the frame loop's thread once the change was applied (empty
  // text) or refused (the reason).
  std::function<void(const std::string& refusal)> answer;
};

class ShowInbox {
 public:
  static constexpr std::size_t kMaxPending = 1024;

  bool Post(PostedChange change) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_ || pending_.size() >= kMaxPending) return false;
    pending_.push_back(std::move(change));
    return true;
  }
  std::vector<PostedChange> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(pending_, {});
  }
  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    pending_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<PostedChange> pending_;
  bool closed_ = false;
};

}  // namespace host::show
