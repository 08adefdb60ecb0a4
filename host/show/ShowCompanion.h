// What runs beside a show and steers it (the studio): given the options
// before the show is made, the show before its first frame, and told when
// the run is over, before the show is destroyed, so it lets go of it.
//
// Ownership: the process borrows the companion for the run.
// Threads: [main-thread] every call.
// Errors: Attach may throw (the run does not start); the others throw
// nothing.
#pragma once

namespace host::show {

class Show;
struct ShowOptions;

class ShowCompanion {
 public:
  virtual ~ShowCompanion() = default;
  virtual void Configure(ShowOptions& options) = 0;
  virtual void Attach(Show& show) = 0;
  virtual void Detach() = 0;
};

}  // namespace host::show
