// `modehost show SHOW.json` as a process: the show read and started, SIGHUP
// turned into a reload and every other stop signal into the end of the run,
// the service manager told (READY, watchdog, STOPPING), the status board
// kept for the status listener, the show's broker joined when it names one,
// one log line per event.
//
// Ownership: owns the show for its run.
// Threads: [main-thread].
// Errors: the reader's exception (ShowError) when the file does not pass at
// start; MqttError for a broker that cannot be used (ShowMqtt.h); what
// Show's constructor throws (a zone that cannot start). A run in which some
// output received no frame at all ends with ShowRunError, so a wrong
// address is noticed.
#pragma once

#include <functional>
#include <string>

#include "host/send/SendLoop.h"
#include "host/show/ShowSpec.h"
#include "host/show/ZoneOutputs.h"

namespace host::show {

class ShowCompanion;
class StatusBoard;

struct ShowProcessOptions {
  std::string path;
  double seconds = 0;  // 0: until stopped
  send::OnStop onStop = send::OnStop::kBlack;
  // Reads and checks the show file (ReadShowFile, or a check of it).
  std::function<ShowSpec(const std::string& path)> read;
  // Given the board once the show has started, for a status listener.
  std::function<void(StatusBoard& board)> started;
  ShowCompanion* companion = nullptr;  // the studio, when there is one
  Report log;
  // This host: the zones and shares it renders, the outputs it sends, its
  // name on the show's broker; empty: the machine's name.
  std::string host;
};

// Runs until a stop signal or the end of `seconds`; returns the signal that
// stopped it, 0 if none.
int RunShowProcess(const ShowProcessOptions& options);

}  // namespace host::show
