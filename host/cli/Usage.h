// What modehost says before any subcommand runs: a command line that names
// no subcommand, or one that does not exist, or asks for `help`.
//
// CLI11 alone answers all three with "A subcommand is required"; this names
// the word it did not know and lists the subcommands there are.
//
// Threads: [main-thread]. Errors: none thrown; messages go to stderr, help
// to stdout.
#pragma once

#include <CLI/CLI.hpp>

namespace host::cli {

// Looks at the first word of the command line that is not an option. Returns
// -1 when CLI11 should parse the line (a known subcommand, or only options
// such as --help and --version); otherwise prints help or an error and
// returns the exit status: 0 for `help` and `help SUBCOMMAND`, CLI11's
// RequiredError code for no subcommand, its ExtrasError code for an unknown
// one or an unknown option before the subcommand.
int CheckSubcommand(CLI::App& app, int argc, char** argv);

}  // namespace host::cli
