// Turning SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2 and SIGPIPE
// (each of which would otherwise end the process where it stands) into a
// stop request that a frame loop polls, so
// that a run ends at a frame boundary and its cleanup (leaving the mode,
// restoring the terminal, removing a half-written file) always happens.
//
// A command that reloads its configuration instead (a show) asks for
// SIGHUP to set a reload flag rather than stop.
//
// Ownership: one StopSignal at a time per process; it installs its handlers
// when made and puts the previous ones back when destroyed.
//
// Threads: [main-thread] construction and destruction; [thread-safe]
// requested(), signal() and reload() (lock-free atomics, also safe in the
// handler).
//
// Errors: the constructor throws std::system_error if a handler cannot be
// installed, std::logic_error if another StopSignal is alive.
#pragma once

#include <atomic>

namespace host {

class StopSignal {
 public:
  enum class Hangup { kStops, kReloads };
  explicit StopSignal(Hangup hangup = Hangup::kStops);
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // The flag a loop polls; set by the first of those signals.
  const std::atomic<bool>& flag() const;
  bool requested() const { return flag().load(); }
  // The signal that arrived, 0 if none.
  int signal() const;
  // Set by SIGHUP when made with Hangup::kReloads; the loop clears it.
  std::atomic<bool>& reload();
};

}  // namespace host
