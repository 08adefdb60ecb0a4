// Ignores SIGPIPE for as long as it lives, so that writing to a peer that
// went away (a daemon that stopped, a controller that was unplugged) gives
// an error to handle instead of ending the process.
//
// Ownership: the previous disposition is put back when it is destroyed.
// Threads: [main-thread]; affects the whole process.
// Errors: none (if the disposition cannot be changed, nothing changes).
#pragma once

#include <signal.h>

namespace host {

class IgnoreSigpipe {
 public:
  IgnoreSigpipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    installed_ = ::sigaction(SIGPIPE, &ignore, &previous_) == 0;
  }
  ~IgnoreSigpipe() {
    if (installed_) ::sigaction(SIGPIPE, &previous_, nullptr);
  }
  IgnoreSigpipe(const IgnoreSigpipe&) = delete;
  IgnoreSigpipe& operator=(const IgnoreSigpipe&) = delete;

 private:
  struct sigaction previous_ {};
  bool installed_ = false;
};

}  // namespace host
