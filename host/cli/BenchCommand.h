// `modehost bench PLUGIN`: how long the mode takes per frame on a layout:
// median, 90th percentile and maximum of onFrame, pixels per second and
// nanoseconds per pixel per thread.
#pragma once

#include <CLI/CLI.hpp>

void RegisterBenchCommand(CLI::App& app);
