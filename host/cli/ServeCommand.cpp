// The run ends on SIGINT or SIGTERM and leaves the mode as `send` does:
// onExit, then DestroyMode, the connections closed in between.
#include "host/cli/ServeCommand.h"

#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>

#include "host/cli/CommonOptions.h"
#include "host/cli/OutputOptions.h"
#include "host/cli/Validators.h"
#include "host/run/FrameRate.h"
#include "host/serve/AccessGate.h"
#include "host/serve/AddressCode.h"
#include "host/serve/ListenAddress.h"
#include "host/serve/ServeError.h"
#include "host/serve/Studio.h"
#include "host/serve/TlsFiles.h"
#include "host/util/StopSignal.h"
#include "host/util/Text.h"

namespace host::cli {

namespace {

namespace send = host::send;
namespace serve = host::serve;

// CLI11 writes straight into these fields while it parses, so the values set here are what Serve
// sees when an option is left out.
struct ServeOptions {
  ModeOptions mode;
  unsigned fps = 60;
  std::string listen = serve::kDefaultListen;
  std::string tokenFile;
  serve::TlsFiles tls;
  OutputOptions outputs;
};

void Report(const std::string& line) { std::cerr << "modehost serve: " << line << std::endl; }

// Works in an order that keeps late failures few: address, token, certificate and outputs are
// dealt with before the plug-in opens, so a throw there ends the run with no mode loaded. The
// outputs need the mode's light count and the studio its layout, so both follow OpenMode.
void Serve(const ServeOptions& o) {
  serve::StudioOptions studioOptions;
  studioOptions.listen = serve::ParseListenAddress(o.listen);
  studioOptions.pluginPath = o.mode.plugin;
  studioOptions.report = Report;
  // Beyond this machine, every request needs the token.
  if (!serve::IsLoopback(studioOptions.listen.host) || !o.tokenFile.empty()) {
    // Without --token-file the path is empty and a token is made, as the option's help says. A
    // loopback address with no file skips this call, and the token stays empty.
    studioOptions.token = serve::LoadToken(o.tokenFile);
  }
  // Looking at the certificate alone is enough, since the two TLS options require each other.
  // Without them the context stays null, which is how the address below is told that TLS is off.
  if (!o.tls.certFile.empty()) studioOptions.tls = serve::LoadTlsContext(o.tls);
  const PreparedOutputs prepared = PrepareOutputs(o.outputs);

  OpenedMode mode = OpenMode(o.mode);
  send::Outputs outputs = MakeOutputs(prepared, mode.session->LightCount(), Report);
  // Run is handed this object's flag, so it has to outlive the run. Declared ahead of the studio,
  // it is also destroyed after it.
  host::StopSignal stop;
  serve::Studio studio(studioOptions, mode.layout);
  EnterMode(mode);
  // The address on standard output, alone on its line, for scripts and tests;
  // with the token, ready to open on another machine.
  const std::string url =
      serve::ReadyUrl(studioOptions.listen, studio.port(), studioOptions.token, studioOptions.tls != nullptr);
  // The studio must exist by now, because with port 0 only it knows the real port. The flush
  // matters too: a script reading through a pipe gets the address before Run blocks.
  std::cout << url << std::endl;
  // A phone's camera opens the address from the terminal.
  if (!studioOptions.token.empty() && ::isatty(STDERR_FILENO) == 1) std::cerr << serve::AddressCode(url);
  Report(text::Quote(mode.session->Name()) + " on " + std::to_string(mode.session->LightCount()) + " lights at " +
         std::to_string(o.fps) + " fps; open " + url + " in a browser; Ctrl-C stops");

  // No duration is set, as this subcommand has no --seconds option.
  send::SendRun run;
  run.live.fps = o.fps;
  run.onStop = o.outputs.onStop;
  const host::LiveReport report = studio.Run(*mode.session, outputs, run, stop.flag());
  ExitMode(mode);

  Report(std::to_string(report.frames) + " frames, " + std::to_string(report.dropped) + " dropped (late)" +
         (stop.requested() ? "; stopped by signal " + std::to_string(stop.signal()) : ""));
  // An output that received no frame is only reported here; unlike `send`, the run does not fail
  // for it.
  for (const auto& output : outputs) Report(output->Describe() + ": " + OutputSummary(output->State()));
}

}  // namespace

void RegisterServeCommand(CLI::App& app) {
  // CLI11 keeps references to these fields after this function returns. The callback's copy of the
  // shared pointer keeps them alive as long as the subcommand.
  auto options = std::make_shared<ServeOptions>();
  CLI::App* cmd = app.add_subcommand(
      "serve", "run the mode in real time and show it live in a browser, in 3-D, with its settings to change; "
               "optionally drive lights as send does");
  AddModeOptions(*cmd, options->mode);
  cmd->add_option("--fps", options->fps, "frames per second")
      ->capture_default_str()
      ->check(CLI::Range(1u, host::kMaxFps));
  // The check only turns bad text into a parse error; Serve parses the text again to get the
  // address itself.
  cmd->add_option("--listen", options->listen,
                  "the address to serve on; port 0 picks a free one (the address is printed). Only this machine "
                  "can connect unless HOST says otherwise")
      ->capture_default_str()
      ->check(ListenCheck())
      ->type_name("HOST:PORT");
  cmd->add_option("--token-file", options->tokenFile,
                  "the access token every request must bring, from the file's first line; without it a "
                  "studio listening beyond this machine makes one and prints it in its address")
      ->check(CLI::ExistingFile)
      ->type_name("FILE");
  CLI::Option* cert = cmd->add_option("--tls-cert", options->tls.certFile,
                                      "serve over TLS (https://) with this PEM certificate (the server's first, then "
                                      "any intermediate ones); needs --tls-key")
                          ->type_name("FILE");
  CLI::Option* key =
      cmd->add_option("--tls-key", options->tls.keyFile, "the certificate's PEM private key, without a passphrase")
          ->type_name("FILE");
  cert->needs(key);
  key->needs(cert);
  AddOutputOptions(*cmd, options->outputs);
  cmd->callback([options] { Serve(*options); });
}

}  // namespace host::cli
