// `modehost render PLUGIN --out FILE.gif|FILE.png`: the frames a host at
// --fps would show, as a looping animated GIF or (the last frame) a PNG.
#pragma once

#include <CLI/CLI.hpp>

void RegisterRenderCommand(CLI::App& app);
