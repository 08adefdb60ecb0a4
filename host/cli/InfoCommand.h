// `modehost info PLUGIN`: the mode's name and its settings as a host shows
// them, grouped, each with its kind, current value and range or options;
// --json for machines.
#pragma once

#include <CLI/CLI.hpp>

void RegisterInfoCommand(CLI::App& app);
