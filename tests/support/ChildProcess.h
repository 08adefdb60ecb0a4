// Running the modehost binary from a test: arguments passed as they are (no
// shell), output captured in files, every run bounded by a deadline of
// seconds after which the child is killed and the test fails.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/WaitChild.h"

extern char** environ;

namespace test_support {

inline constexpr std::chrono::seconds kChildBound{30};

struct RunResult {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

class Child {
 public:
  Child(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& outPath,
        const std::string& errPath)
      : outPath_(outPath), errPath_(errPath) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status;
      ::waitpid(pid_, &status, 0);
    }
  }

  bool started() const { return pid_ > 0; }
  void Signal(int number) const { ::kill(pid_, number); }
  std::string OutputSoFar() const { return ReadFile(outPath_); }
  std::string ErrorsSoFar() const { return ReadFile(errPath_); }

  // Waits for the child to end; past `bound` it is killed and the test
  // fails. The bound is generous for a sanitizer build on two busy cores
  // and still short of a hang.
  RunResult Wait(std::chrono::seconds bound = kChildBound) {
    RunResult result;
    if (pid_ <= 0) return result;
    result.status = WaitChild(pid_, bound);
    pid_ = -1;
    result.out = ReadFile(outPath_);
    result.err = ReadFile(errPath_);
    return result;
  }

 private:
  pid_t pid_ = -1;
  std::string outPath_, errPath_;
};

inline RunResult RunIn(const TempDir& dir, const std::vector<std::string>& args,
                     const std::vector<std::string>& env = {}) {
  Child child(args, env, dir / "stdout.txt", dir / "stderr.txt");
  RunResult r = child.Wait();
  ::unlink((dir / "stdout.txt").c_str());
  ::unlink((dir / "stderr.txt").c_str());
  return r;
}

// Waits (bounded) until `ready` holds, polling.
template <typename Ready>
bool Eventually(Ready ready, std::chrono::seconds bound = kChildBound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace test_support
