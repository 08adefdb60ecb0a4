// A one-line progress bar on stderr, drawn only when stderr is a terminal
// and the user did not ask for quiet. It redraws at most once per percent
// and erases itself when done or destroyed.
//
// Threads: [main-thread]. Errors: none (a failed write is ignored).
#pragma once

#include <cstdint>
#include <string>

namespace host::cli {

class Progress {
 public:
  Progress(bool wanted, uint64_t total, std::string label);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Update(uint64_t done);
  void Clear();

 private:
  bool enabled_;
  uint64_t total_;
  std::string label_;
  int lastPercent_ = -1;
  bool drawn_ = false;
};

// Whether stderr is a terminal.
bool StderrIsTerminal();

}  // namespace host::cli
