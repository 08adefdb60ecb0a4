// `modehost bench PLUGIN`: how long the mode takes per frame on a layout:
// median, 90th percentile and maximum of onFrame, pixels per second and
// nanoseconds per pixel per thread.
//
// [main-thread] Registering adds the subcommand to `app`; it runs inside
// app.parse and reports failures as CommonOptions.h describes (an exception
// that main prints as one "modehost: ..." line).
#pragma once

#include <CLI/CLI.hpp>

namespace host::cli {

void RegisterBenchCommand(CLI::App& app);

}  // namespace host::cli
