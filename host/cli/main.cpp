// modehost: a lighting-control host in miniature. It loads a mode plug-in as
// a host does and shows, renders or measures what the mode paints. Each
// subcommand lives in its own file and registers itself here.
#include <exception>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "host/cli/BenchCommand.h"
#include "host/cli/CheckCommand.h"
#include "host/cli/CommonOptions.h"
#include "host/cli/InfoCommand.h"
#include "host/cli/LayoutCommand.h"
#include "host/cli/PlayCommand.h"
#include "host/cli/RenderCommand.h"
#include "host/cli/SendCommand.h"
#include "host/cli/ServeCommand.h"
#include "host/cli/ShowCommand.h"
#include "host/cli/Usage.h"

int main(int argc, char** argv) {
  CLI::App app{"modehost: load a lighting-mode plug-in as a lighting-control host does, and show, render "
               "or measure what it paints."};
  app.require_subcommand(1, 1);
  host::cli::RegisterInfoCommand(app);
  host::cli::RegisterRenderCommand(app);
  host::cli::RegisterPlayCommand(app);
  host::cli::RegisterBenchCommand(app);
  host::cli::RegisterSendCommand(app);
  host::cli::RegisterLayoutCommand(app);
  host::cli::RegisterCheckCommand(app);
  host::cli::RegisterServeCommand(app);
  host::cli::RegisterShowCommand(app);
  app.set_version_flag("--version", std::string("modehost ") + MODEHOST_VERSION, "print the version and exit");
  try {
    if (const int status = host::cli::CheckSubcommand(app, argc, argv); status >= 0) return status;
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  } catch (const host::cli::CommandError& e) {
    std::cerr << "modehost: " << e.what() << "\n";
    return e.status();
  } catch (const std::exception& e) {
    std::cerr << "modehost: " << e.what() << "\n";
    return 1;
  } catch (...) {
    // A plug-in may throw anything; the host still ends in order.
    std::cerr << "modehost: the mode threw an exception that is not a std::exception\n";
    return 1;
  }
  return 0;
}
