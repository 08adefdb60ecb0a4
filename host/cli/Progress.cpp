/*
 * Draws a progress bar on stderr by rewriting one line in place. The constructor decides once
 * whether drawing is enabled, Update redraws only when the whole percentage has changed, and
 * Clear, which the destructor also calls, erases the line if one was drawn.
 */
#include "host/cli/Progress.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

namespace host::cli {

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

Progress::Progress(bool wanted, uint64_t total, std::string label)
    : enabled_(wanted && total > 0 && StderrIsTerminal()), total_(total), label_(std::move(label)) {}

Progress::~Progress() { Clear(); }

void Progress::Update(uint64_t done) {
  if (!enabled_) return;
  // The total cannot be zero here, since the constructor disables the bar then. 45 of 200 gives 22
  // percent, and 22 * 30 / 100 fills 6 of the 30 places.
  const int percent = static_cast<int>(done >= total_ ? 100 : done * 100 / total_);
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  constexpr int kWidth = 30;
  char bar[kWidth + 1];
  const int filled = percent * kWidth / 100;
  for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kWidth] = '\0';
  std::fprintf(stderr, "\r%s [%s] %3d%% %llu/%llu", label_.c_str(), bar, percent,
               static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_));
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::Clear() {
  if (!drawn_) return;
  std::fputs("\r\x1b[2K", stderr);
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace host::cli
