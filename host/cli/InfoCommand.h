// `modehost info PLUGIN`: the mode's name and its settings as a host shows
// them, grouped, each with its kind, current value and range or options;
// --json for machines.
//
// [main-thread] Registering adds the subcommand to `app`; it runs inside
// app.parse and reports failures as CommonOptions.h describes (an exception
// that main prints as one "modehost: ..." line).
#pragma once

#include <CLI/CLI.hpp>

namespace host::cli {

void RegisterInfoCommand(CLI::App& app);

}  // namespace host::cli
