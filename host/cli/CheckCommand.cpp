// Each check runs in a child process of its own (a crash or a hang of the
// plug-in fails that check only), so this command never loads the plug-in
// itself.
#include "host/cli/CheckCommand.h"

#include <chrono>
#include <iostream>
#include <memory>
#include <string>

#include "host/check/ContractChecks.h"
#include "host/cli/CommonOptions.h"
#include "host/layout/Layout.h"

namespace host::cli {

namespace {

struct CheckOptions {
  // Holds the file found for the name once parsing is done, since the transform replaces what was
  // typed.
  std::string plugin;
  std::string layout = host::kDefaultLayout;
  unsigned timeoutSeconds = 60;
};

// Each text is four characters long, which keeps the names in the report aligned. The final return
// is reached only by a value outside the enumeration.
const char* OutcomeText(host::check::CheckReport::Outcome outcome) {
  switch (outcome) {
    case host::check::CheckReport::Outcome::kPassed:
      return "pass";
    case host::check::CheckReport::Outcome::kFailed:
      return "FAIL";
    case host::check::CheckReport::Outcome::kSkipped:
      return "skip";
  }
  return "?";
}

}  // namespace

void RegisterCheckCommand(CLI::App& app) {
  auto options = std::make_shared<CheckOptions>();
  CLI::App* check = app.add_subcommand("check", "check that a mode plug-in keeps the host's calling contract");
  check->add_option("plugin", options->plugin, host::cli::kPluginHelp)
      ->required()
      ->type_name("PLUGIN")
      ->transform(host::cli::PluginByName());
  check->add_option("--layout,-l", options->layout,
                    "the lights to render on (default " + std::string(host::kDefaultLayout) + ")");
  // The upper limit of 3600 s is 3600000 ms, which fits the int that RunIsolated passes to poll.
  check->add_option("--timeout", options->timeoutSeconds, "seconds each check may take (default 60)")
      ->check(CLI::Range(1u, 3600u));
  // The captured shared pointer keeps the options alive until the parser runs this.
  check->callback([options] {
    // Parsed before anything is printed, so a bad layout ends the command without a report.
    const host::Layout layout = host::ParseLayout(options->layout);
    std::cout << "checking " << options->plugin << " on " << layout.source << " (" << layout.points.size()
              << " lights)\n";
    std::size_t passed = 0, failed = 0, skipped = 0;
    // Lines are printed from the callback and flushed one by one, so earlier results are visible
    // while a slow check runs; the returned list serves only for the totals.
    const auto reports = host::check::RunContractChecks(
        options->plugin, layout, std::chrono::seconds(options->timeoutSeconds), [&](const host::check::CheckReport& r) {
          std::string name = r.name;
          // Pads to a fixed column, so "exports" gets 11 spaces; a name over 18 characters would
          // be cut.
          name.resize(18, ' ');
          std::cout << OutcomeText(r.outcome) << "  " << name << r.detail << std::endl;
        });
    for (const auto& r : reports) {
      if (r.outcome == host::check::CheckReport::Outcome::kPassed) ++passed;
      if (r.outcome == host::check::CheckReport::Outcome::kFailed) ++failed;
      if (r.outcome == host::check::CheckReport::Outcome::kSkipped) ++skipped;
    }
    // With 11 reports of which one failed, this reads "10 of 11 checks passed, 1 failed".
    std::cout << passed << " of " << reports.size() << " checks passed";
    if (failed != 0) std::cout << ", " << failed << " failed";
    if (skipped != 0) std::cout << ", " << skipped << " not run";
    std::cout << std::endl;
    if (!std::cout) throw CommandError("cannot write to standard output");
    // Skipped checks count against the plug-in as well: a library that cannot be loaded ends here
    // even though most checks never ran.
    if (passed != reports.size()) throw CommandError("the plug-in breaks the host contract");
  });
}

}  // namespace host::cli
