#include "host/cli/ShowCommand.h"

#include <iostream>
#include <memory>
#include <string>

#include "host/cli/CommonOptions.h"
#include "host/show/ShowCheck.h"
#include "host/util/Interrupted.h"
#include "host/util/StopSignal.h"
#include "host/util/Text.h"

namespace host::cli {
namespace {

struct ShowOptions {
  std::string show;
  bool check = false;
};

void Check(const ShowOptions& o) {
  host::StopSignal stop;
  host::show::CheckOptions options;
  options.stop = &stop.flag();
  host::show::CheckReport report;
  try {
    report = host::show::CheckShowFile(o.show, options);
  } catch (const host::Interrupted&) {
    throw CommandError("interrupted", SignalStatus(stop.signal()));
  }
  for (const std::string& fault : report.faults) std::cerr << o.show << ": " << fault << "\n";
  if (!report.ok()) throw CommandError(o.show + ": " + host::text::Counted(report.faults.size(), "fault"));
  for (const std::string& line : report.zones) std::cout << line << "\n";
  std::cout.flush();
  if (!std::cout) throw CommandError("cannot write to standard output");
}

}  // namespace

void RegisterShowCommand(CLI::App& app) {
  auto options = std::make_shared<ShowOptions>();
  CLI::App* cmd = app.add_subcommand("show", "run a show of several zones from one file (see docs/shows.md)");
  cmd->add_option("show", options->show, "the show file (JSON)")->required()->type_name("SHOW.json");
  cmd->add_flag("--check", options->check,
                "load everything the show names (layouts, plug-ins, presets, outputs) without sending, list "
                "every fault and exit 1, or print one line per zone and exit 0");
  cmd->callback([options] {
    if (!options->check) throw CommandError("running a show is not built yet: use --check");
    Check(*options);
  });
}

}  // namespace host::cli
