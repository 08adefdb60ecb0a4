// `modehost serve PLUGIN`: the live studio. The mode runs in real time as
// with `send` (and may drive the same outputs, --ola and --opc), and a
// browser at the printed address shows every frame on the zone's layout in
// 3-D and changes the settings while it runs.
//
// [main-thread] Registering adds the subcommand to `app`; it runs inside
// app.parse and reports failures as CommonOptions.h describes.
#pragma once

#include <CLI/CLI.hpp>

namespace host::cli {

void RegisterServeCommand(CLI::App& app);

}  // namespace host::cli
