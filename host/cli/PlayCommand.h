// `modehost play PLUGIN`: the mode live in the terminal, two lights per
// character cell (the upper half block in 24-bit colour: foreground the
// upper light, background the lower), at --fps until SIGINT or SIGTERM, or
// for --seconds.
//
// [main-thread] Registering adds the subcommand to `app`; it runs inside
// app.parse and reports failures as CommonOptions.h describes (an exception
// that main prints as one "modehost: ..." line).
#pragma once

#include <CLI/CLI.hpp>

namespace host::cli {

void RegisterPlayCommand(CLI::App& app);

}  // namespace host::cli
