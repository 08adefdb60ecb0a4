// A test's own network: `body` runs in a child process inside a network
// namespace made for it, whose loopback is up and also carries `addresses`
// (each /32), so servers and clients can use addresses beyond loopback
// without touching the machine's network. The child reports back what
// `body` returns: empty when all held, else what failed.
//
// Returns nullopt when the namespace cannot be made here (no privilege, no
// `ip`), for the test to skip with the reason.
#pragma once

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

inline std::optional<std::string> InOwnNetwork(const std::vector<std::string>& addresses,
                                               const std::function<std::string()>& body) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    ::close(pipeFds[0]);
    const auto report = [&](const std::string& text, int code) {
      if (!text.empty() && ::write(pipeFds[1], text.data(), text.size()) < 0) code = 3;
      ::_exit(code);
    };
    if (::unshare(CLONE_NEWNET) != 0) report("", 77);
    std::string setup = "ip link set lo up";
    for (const std::string& address : addresses) setup += " && ip addr add " + address + "/32 dev lo";
    if (std::system((setup + " 2>/dev/null").c_str()) != 0) report("", 77);
    const std::string failed = body();
    report(failed, failed.empty() ? 0 : 1);
  }
  ::close(pipeFds[1]);
  std::string text;
  char chunk[4096];
  ssize_t n;
  while ((n = ::read(pipeFds[0], chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return text.empty() ? "the child ended with status " + std::to_string(status) : text;
  }
  return std::string();
}

}  // namespace test_support
