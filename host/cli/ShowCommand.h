// `modehost show SHOW.json`: a whole installation from one show file
// (docs/shows.md). With --check it loads everything the show names
// (host/show/ShowCheck.h) without sending, lists every fault on stderr as
// "SHOW.json: FAULT", one a line, and exits 1; or prints one summary line
// per zone on stdout and exits 0.
//
// [main-thread] Registering adds the subcommand to `app`; it runs inside
// app.parse and reports failures as CommonOptions.h describes.
#pragma once

#include <CLI/CLI.hpp>

namespace host::cli {

void RegisterShowCommand(CLI::App& app);

}  // namespace host::cli
