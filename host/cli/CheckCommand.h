// `modehost check PLUGIN`: puts a mode plug-in through the host contract
// (host/check/ContractChecks.h) and prints one line per check and a
// summary; the exit status is 0 only when every check passed.
//
// [main-thread] Registering adds the subcommand to `app`; it runs inside
// app.parse. A bad layout is a CommandError (status 1) as elsewhere; failed
// checks are a CommandError with status 1 after the report is printed.
#pragma once

#include <CLI/CLI.hpp>

namespace host::cli {

void RegisterCheckCommand(CLI::App& app);

}  // namespace host::cli
