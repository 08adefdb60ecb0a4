// `modehost layout LAYOUT`: the number of lights, the extent and the typical
// spacing of a layout, and converting it: --out NAME.json or NAME.csv writes
// the positions in the forms --layout reads (bit for bit the same positions
// when read back), --out NAME.png draws the wiring (WiringMap.h) to check a
// mapping against the lights.
//
// [main-thread] Registering adds the subcommand to `app`; it runs inside
// app.parse and reports failures as CommonOptions.h describes (an exception
// that main prints as one "modehost: ..." line). A file is written whole or
// not at all; a stop request (SIGINT, SIGTERM) ends the run with 128 + the
// signal and no file.
#pragma once

#include <CLI/CLI.hpp>

namespace host::cli {

void RegisterLayoutCommand(CLI::App& app);

}  // namespace host::cli
