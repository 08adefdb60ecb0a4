// `modehost send PLUGIN`: the mode in real time, every frame streamed to
// lights: to the Open Lighting Architecture daemon as DMX (--ola UNIVERSE,
// 170 lights a universe) and/or straight to pixel controllers with Open
// Pixel Control (--opc HOST:PORT[/CHANNEL], repeatable), corrected on the
// way (--brightness, --gamma, --order). Runs until SIGINT or SIGTERM, or for
// --seconds; then leaves the lights black (or, with --on-stop hold, on the
// last frame), leaves and destroys the mode and closes every connection on
// each way out, and reports the frames sent and dropped.
//
// [main-thread] Registering adds the subcommand to `app`; it runs inside
// app.parse and reports failures as CommonOptions.h describes (an exception
// that main prints as one "modehost: ..." line): no outputs given, no
// daemon answering, an address or correction out of range, a zone that
// does not fit its output, and at the end an output that received no frame
// at all. Trouble after the start (a daemon or controller that goes away)
// never ends the run; it is reported on stderr.
#pragma once

#include <CLI/CLI.hpp>

namespace host::cli {

void RegisterSendCommand(CLI::App& app);

}  // namespace host::cli
