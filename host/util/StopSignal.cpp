#include "host/util/StopSignal.h"

#include <signal.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace host {
namespace {

std::atomic<bool> g_stop{false};
std::atomic<int> g_signal{0};
std::atomic<bool> g_installed{false};
std::atomic<bool> g_reload{false};
std::atomic<bool> g_hangupReloads{false};
// Every signal whose default action ends the process and that a user or the
// system sends to end a run: caught, they all end it at a frame boundary, so
// no half-written file is left behind. SIGPIPE (a reader of the output gone)
// among them; a command that outlives its reader ignores it instead.
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE};
constexpr int kCount = static_cast<int>(sizeof kSignals / sizeof kSignals[0]);
struct sigaction g_previous[kCount];

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the handler needs lock-free atomics");

extern "C" void OnStopSignal(int number) {
  if (number == SIGHUP && g_hangupReloads.load()) {
    g_reload.store(true);
    return;
  }
  int expected = 0;
  g_signal.compare_exchange_strong(expected, number);
  g_stop.store(true);
}

}  // namespace

StopSignal::StopSignal(Hangup hangup) {
  if (g_installed.exchange(true)) throw std::logic_error("a StopSignal is already installed");
  g_hangupReloads.store(hangup == Hangup::kReloads);
  g_reload.store(false);
  g_stop.store(false);
  g_signal.store(0);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking write or sleep returns early
  for (int i = 0; i < kCount; ++i) {
    if (::sigaction(kSignals[i], &action, &g_previous[i]) != 0) {
      const int error = errno;
      for (int j = 0; j < i; ++j) ::sigaction(kSignals[j], &g_previous[j], nullptr);
      g_installed.store(false);
      throw std::system_error(error, std::generic_category(), "sigaction");
    }
  }
}

StopSignal::~StopSignal() {
  for (int i = 0; i < kCount; ++i) ::sigaction(kSignals[i], &g_previous[i], nullptr);
  g_installed.store(false);
}

const std::atomic<bool>& StopSignal::flag() const { return g_stop; }

int StopSignal::signal() const { return g_signal.load(); }

std::atomic<bool>& StopSignal::reload() { return g_reload; }

}  // namespace host
