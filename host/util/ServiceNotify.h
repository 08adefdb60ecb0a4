// Telling the service manager how a long-running command is doing, through
// the notification socket it names in NOTIFY_SOCKET (libsystemd's
// sd_notify): READY once the service does its job, a watchdog ping from the
// loop that does the work (so a hung loop is restarted), STOPPING on the
// way out, and a one-line status. Outside a service (no NOTIFY_SOCKET)
// every call does nothing.
//
// Ownership: a plain object; reads the environment once, when made.
// Threads: [main-thread] (the loop whose health the pings vouch for).
// Errors: nothing throws; a message the manager cannot take is dropped.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace host {

class ServiceNotify {
 public:
  ServiceNotify();

  // Once; again after Reloading.
  void Ready();
  // Pings the watchdog if half its interval has passed since the last ping.
  void Watchdog(std::chrono::steady_clock::time_point now);
  void Stopping();
  void Status(const std::string& line);
  void Reloading();

  bool watched() const { return interval_.count() > 0; }
  // The watchdog's interval, 0 when none is asked for.
  std::chrono::microseconds interval() const { return interval_; }

 private:
  std::chrono::microseconds interval_{0};
  std::chrono::steady_clock::time_point lastPing_{};
  bool ready_ = false;
};

}  // namespace host
