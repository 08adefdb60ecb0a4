// Running modehost on a pseudo-terminal, as a user at a terminal does:
// standard input, output and error are the terminal's other end, the test
// reads what is drawn and types keys. Every run is bounded by a deadline
// after which the child is killed and the test fails.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/WaitChild.h"

extern char** environ;

namespace test_support {

class PtyChild {
 public:
  PtyChild(const std::vector<std::string>& args, unsigned columns, unsigned rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    if (::openpty(&master_, &terminal_, nullptr, nullptr, &size) != 0) return;
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::tcgetattr(terminal_, &before_);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_adddup2(&actions, terminal_, fd);
    posix_spawn_file_actions_addclose(&actions, master_);
    posix_spawn_file_actions_addclose(&actions, terminal_);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~PtyChild() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (terminal_ >= 0) ::close(terminal_);
  }
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  bool started() const { return pid_ > 0; }
  void Type(const std::string& keys) const { (void)!::write(master_, keys.data(), keys.size()); }
  void Signal(int number) const { ::kill(pid_, number); }

  // What the child drew so far.
  const std::string& Output() {
    Drain();
    return output_;
  }

  // Waits (bounded) until the output holds `text`.
  bool WaitForOutput(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Output().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // The exit status, or 128 + the signal that ended it; reads the output
  // all the while so the child never blocks on a full terminal.
  int Wait() {
    const int status = test_support::WaitChild(pid_, std::chrono::seconds(30), [this] { Drain(); });
    pid_ = -1;
    Drain();
    return status;
  }

  // Whether the terminal's modes are as they were before the child ran.
  bool ModesRestored() const {
    termios now{};
    if (::tcgetattr(terminal_, &now) != 0) return false;
    return now.c_lflag == before_.c_lflag && now.c_cc[VMIN] == before_.c_cc[VMIN] &&
           now.c_cc[VTIME] == before_.c_cc[VTIME];
  }

 private:
  void Drain() {
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(master_, buffer, sizeof buffer)) > 0) output_.append(buffer, static_cast<std::size_t>(n));
  }

  int master_ = -1, terminal_ = -1;
  pid_t pid_ = -1;
  termios before_{};
  std::string output_;
};

}  // namespace test_support
