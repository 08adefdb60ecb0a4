/*
 * Forks a child to run the check, then reads the child's pipe until end of file or the deadline,
 * and turns what arrived and the exit status into a result. The message is one letter for the
 * verdict followed by the detail, so a child that reported has sent at least one byte. A verdict
 * counts only if the child also exited with status 0. Every path past the fork reaps the child.
 */
#include "host/check/Isolation.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <system_error>

#include "host/check/CheckedMode.h"

namespace host::check {
namespace {

// The child's side: one byte (P or F), then the detail.
[[noreturn]] void RunChild(int out, const std::function<std::string()>& check) {
  std::string message;
  // Nothing may escape from here: an exception unwinding past this function would carry on in the
  // parent's code inside the child.
  try {
    message = "P" + check();
  } catch (const CheckFailure& e) {
    message = std::string("F") + e.what();
  } catch (...) {
    message = "Fthe check threw " + DescribeCurrentException();
  }
  const char* data = message.data();
  std::size_t left = message.size();
  // A pipe may take only part of a long message: if 4 of 10 bytes go out, the next write starts at
  // byte 4 with 6 left.
  while (left > 0) {
    const ssize_t n = ::write(out, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  ::_exit(0);
}

std::string DescribeEnd(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    return "crashed (signal " + std::to_string(signal) + ", " + ::strsignal(signal) + ")";
  }
  // A sanitizer that caught the fault ends the process with a status of its own.
  return "crashed (exit status " + std::to_string(WEXITSTATUS(status)) + " before reporting)";
}

}  // namespace

IsolatedResult RunIsolated(const std::function<std::string()>& check, std::chrono::milliseconds timeout) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  // Whatever the parent has buffered must not be written twice.
  std::cout.flush();
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    // Saved first, because the close calls may overwrite errno.
    const int error = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    throw std::system_error(error, std::generic_category(), "fork");
  }
  if (child == 0) {
    ::close(fds[0]);
    RunChild(fds[1], check);
  }
  ::close(fds[1]);

  // The parent's write end had to be closed above, or the read below would never see end of file
  // and each check would last until its timeout.
  std::string message;
  bool timedOut = false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd wait{fds[0], POLLIN, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // Nothing to read yet; the top of the loop works out the time left again and ends the wait at
    // the deadline.
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the child closed its end: done or dead
    message.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  // Must come before waitpid, which would otherwise block on a hung child.
  if (timedOut) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }

  if (timedOut) {
    return {false, "did not finish within " + std::to_string(timeout.count() / 1000) + " s"};
  }
  if (message.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {false, DescribeEnd(status)};
  return {message[0] == 'P', message.substr(1)};
}

}  // namespace host::check
