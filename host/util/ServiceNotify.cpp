/*
 * Sends state messages to systemd, with ready_ and lastPing_ holding back repeats so a loop can
 * call Ready and Watchdog every pass.
 */
#include "host/util/ServiceNotify.h"

#include <systemd/sd-daemon.h>

namespace host {

ServiceNotify::ServiceNotify() {
  uint64_t usec = 0;
  // Zero or an error leaves interval_ at 0, which disables Watchdog.
  if (sd_watchdog_enabled(0, &usec) > 0) interval_ = std::chrono::microseconds(usec);
}

void ServiceNotify::Ready() {
  if (ready_) return;
  ready_ = true;
  sd_notify(0, "READY=1");
}

void ServiceNotify::Watchdog(std::chrono::steady_clock::time_point now) {
  // With a 30 s interval, pings go out at least 15 s apart.
  if (interval_.count() == 0 || now - lastPing_ < interval_ / 2) return;
  lastPing_ = now;
  sd_notify(0, "WATCHDOG=1");
}

void ServiceNotify::Stopping() { sd_notify(0, "STOPPING=1"); }

void ServiceNotify::Reloading() {
  // Lets the next Ready send again, which ends the reload for systemd.
  ready_ = false;
  sd_notify(0, "RELOADING=1");
}

void ServiceNotify::Status(const std::string& line) { sd_notify(0, ("STATUS=" + line).c_str()); }

}  // namespace host
