// Running one check in a child process of its own, so that a plug-in that
// crashes, aborts or hangs fails that check instead of ending the checker.
//
// The child is a fork of the caller: it runs `check`, sends back whether it
// passed and its one line of detail through a pipe, and leaves with _exit
// (no exit handlers: the plug-in's and the parent's state are not torn down
// twice). The parent waits at most `timeout` for it, then kills it.
//
// Threads: [main-thread], and only from a process that runs no other
// threads (fork copies the calling thread alone).
//
// Errors: std::system_error when the pipe or the child cannot be made.
// Everything the check or the plug-in does wrong comes back as a result.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace host::check {

struct IsolatedResult {
  bool passed = false;
  std::string detail;
};

// `check` returns the detail of a pass and throws (CheckFailure or anything
// else) for a failure.
IsolatedResult RunIsolated(const std::function<std::string()>& check, std::chrono::milliseconds timeout);

}  // namespace host::check
