// `modehost render PLUGIN --out FILE.gif|FILE.png`: the frames a host at
// --fps would show, as a looping animated GIF or (the last frame) a PNG.
//
// [main-thread] Registering adds the subcommand to `app`; it runs inside
// app.parse and reports failures as CommonOptions.h describes (an exception
// that main prints as one "modehost: ..." line).
#pragma once

#include <CLI/CLI.hpp>

namespace host::cli {

void RegisterRenderCommand(CLI::App& app);

}  // namespace host::cli
