/*
 * Checks a show file, or checks it and then runs it, with a browser studio beside it if asked. A
 * run passes through the same check first and gets no further when a fault is found, because the
 * check throws. The studio, when there is one, is built next and its address printed; the show
 * process then borrows it by plain pointer, so it has to live until the process returns. Failures
 * leave as exceptions for main to print.
 */
#include "host/cli/ShowCommand.h"

#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>

#include "host/cli/CommonOptions.h"
#include "host/cli/Validators.h"
#include "host/send/SendLoop.h"
#include "host/show/ShowError.h"
#include "host/show/ShowFile.h"
#include "host/show/ShowProcess.h"
#include "host/show/ShowCheck.h"
#include "host/serve/AccessGate.h"
#include "host/serve/AddressCode.h"
#include "host/serve/ListenAddress.h"
#include "host/serve/TlsFiles.h"
#include "host/studio/ShowStudio.h"
#include "host/studio/StudioState.h"
#include "host/util/Interrupted.h"
#include "host/util/StopSignal.h"
#include "host/util/Text.h"

namespace host::cli {
namespace {

struct ShowOptions {
  std::string show;
  bool check = false;
  // Three cases: left out, the field stays empty; given bare, it takes the option's default text;
  // given with a value, it takes that.
  std::string studio;  // HOST:PORT; empty: no studio
  std::string host;
  double seconds = 0;
  host::send::OnStop onStop = host::send::OnStop::kBlack;
};

// 366 days of 86400 s, or 31622400 s. Exactly this much is accepted, since Seconds refuses only
// values above the bound.
constexpr double kMaxSeconds = 366.0 * 86400.0;

void Report(const std::string& line) { std::cerr << "modehost show: " << line << std::endl; }

// Lists the faults of a show that does not pass; true when it passes.
bool Check(const ShowOptions& o, bool quiet) {
  // Lets a signal break off a long check: its flag goes into the options, and the check then ends
  // in Interrupted. The object lives only as long as this function, so it is gone before a show
  // starts running.
  host::StopSignal stop;
  host::show::CheckOptions options;
  options.stop = &stop.flag();
  host::show::CheckReport report;
  try {
    report = host::show::CheckShowFile(o.show, options);
  } catch (const host::Interrupted&) {
    // The signal number is turned into the exit status, so a script can tell an interrupted check
    // from a faulty show.
    throw CommandError("interrupted", SignalStatus(stop.signal()));
  }
  for (const std::string& fault : report.faults) std::cerr << o.show << ": " << fault << "\n";
  // Thrown only after the whole list is out: two faults give two lines on stderr, then main's
  // closing line with the count. A failing show leaves here, so callers need not look at the
  // result.
  if (!report.ok()) throw CommandError(o.show + ": " + host::text::Counted(report.faults.size(), "fault"));
  if (quiet) return true;
  for (const std::string& line : report.zones) std::cout << line << "\n";
  // Buffered lines may not have been written yet; flushing first makes a failed write, such as to
  // a full disk, show in the stream's state before success is reported.
  std::cout.flush();
  if (!std::cout) throw CommandError("cannot write to standard output");
  return true;
}

// A show starts only when everything it names loads, as --check finds it;
// a reload reads the file again and the show checks the zones it changes.
void Run(const ShowOptions& o) {
  Check(o, true);
  std::unique_ptr<host::studio::ShowStudio> studio;
  if (!o.studio.empty()) {
    // This read serves the studio alone, for its presets, certificate and token file. The show
    // process is given its own reader below.
    const host::show::ShowPlan plan = host::show::ReadShowFile(o.show);
    host::studio::ShowStudioOptions s;
    s.listen = host::serve::ParseListenAddress(o.studio);
    s.statePath = host::studio::StatePathFor(o.show);
    s.presets = plan.presets;
    if (!plan.studioCertFile.empty()) {
      s.tls = host::serve::LoadTlsContext({plan.studioCertFile, plan.studioKeyFile});
    }
    // Beyond this machine, every request needs the token.
    if (!host::serve::IsLoopback(s.listen.host) || !plan.studioTokenFile.empty()) {
      s.token = host::serve::LoadToken(plan.studioTokenFile);
    }
    s.log = Report;
    // Built before the address is put together, because with port 0 the port is known only from
    // the studio.
    studio = std::make_unique<host::studio::ShowStudio>(s);
    // The address alone on standard output, for scripts and tests; with the
    // token, ready to open on a phone (and as a code for its camera).
    const std::string url = host::serve::ReadyUrl(s.listen, studio->port(), s.token, s.tls != nullptr);
    std::cout << url << std::endl;
    if (!s.token.empty() && ::isatty(STDERR_FILENO) == 1) std::cerr << host::serve::AddressCode(url);
    Report("the studio: open " + url + " in a browser; the live state is kept in " + s.statePath);
  }
  host::show::ShowProcessOptions options;
  // Null when no studio was asked for. The unique pointer above keeps ownership and outlives the
  // call to RunShowProcess.
  options.companion = studio.get();
  options.path = o.show;
  options.seconds = o.seconds;
  options.onStop = o.onStop;
  options.host = o.host;
  options.read = [](const std::string& path) { return host::show::ReadShowFile(path); };
  options.log = Report;
  // Only ShowError is rewrapped as a CommandError; other exceptions pass through to main
  // unchanged.
  try {
    host::show::RunShowProcess(options);
  } catch (const host::show::ShowError& e) {
    throw CommandError(e.what());
  }
}

}  // namespace

void RegisterShowCommand(CLI::App& app) {
  auto options = std::make_shared<ShowOptions>();
  CLI::App* cmd = app.add_subcommand("show", "run a show of several zones from one file (see docs/shows.md)");
  cmd->add_option("show", options->show, "the show file (JSON)")->required()->type_name("SHOW.json");
  cmd->add_flag("--check", options->check,
                "load everything the show names (layouts, plug-ins, presets, outputs) without sending, list "
                "every fault and exit 1, or print one line per zone and exit 0");
  cmd->add_option("--host", options->host,
                  "run as this host: the zones every host renders, this host's shares of zones split over hosts, "
                  "and the outputs that name it (default: the machine's host name)")
      ->type_name("NAME");
  cmd->add_option("--seconds", options->seconds, "stop after this long (default: run until SIGINT or SIGTERM)")
      ->check(Seconds(kMaxSeconds));
  // A plain pointer is enough here, as the subcommand's callback below shares ownership of the
  // options. The membership check runs before this function, so whatever is not "hold" can only be
  // "black".
  cmd->add_option_function<std::string>(
         "--on-stop",
         [o = options.get()](const std::string& what) {
           o->onStop = what == "hold" ? host::send::OnStop::kHold : host::send::OnStop::kBlack;
         },
         "what the lights show once the show ends: black (the default) or hold (the last frame)")
      ->check(CLI::IsMember({"black", "hold"}))
      ->type_name("black|hold");
  // default_str sets only the text used for a bare --studio and does not write to the field.
  // Presetting the field instead would start a studio on every run.
  cmd->add_option("--studio", options->studio,
                  "serve the studio of every zone beside the show, on HOST:PORT (port 0 picks a free one; the "
                  "address is printed); beyond this machine it asks for an access token")
      ->expected(0, 1)
      ->default_str(host::serve::kDefaultListen)
      ->check(ListenCheck())
      ->type_name("[HOST:PORT]");
  cmd->footer("SIGHUP reads the show file again: unchanged zones go on untouched, changed ones crossfade to their "
              "new look, and a file with faults is refused while the show goes on.");
  // With --check only the show's path is used; the other options are still validated by the parser
  // but have no effect.
  cmd->callback([options] {
    if (options->check) {
      Check(*options, false);
    } else {
      Run(*options);
    }
  });
}

}  // namespace host::cli
