// Waiting for a child process a test started, with a bound of seconds: past
// it the child is killed and the test fails, so a hung child never hangs
// the suite. `meanwhile` runs between polls (to read the child's output, so
// it never blocks on a full pipe or terminal).
//
// Returns the exit status, or 128 + the signal that ended the child.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace test_support {

template <typename Meanwhile>
int WaitChild(pid_t pid, std::chrono::seconds limit, Meanwhile meanwhile) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    meanwhile();
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the child did not end within " << limit.count() << " s; killed";
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline int WaitChild(pid_t pid, std::chrono::seconds limit) {
  return WaitChild(pid, limit, [] {});
}

}  // namespace test_support
