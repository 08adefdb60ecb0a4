// Frames are timed by the steady clock: each frame's time is its
// millisecond count modulo 2^32, and a frame that comes too late for its
// slot is dropped, not made up. Connection trouble after the start never
// stops the run: outputs reconnect in the background and the summary says
// how many frames each one missed; only an output that received no frame
// at all makes the run a failure, so a script notices a wrong address.
#include "host/cli/SendCommand.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "host/cli/CommonOptions.h"
#include "host/cli/OutputOptions.h"
#include "host/cli/Validators.h"
#include "host/run/FrameRate.h"
#include "host/send/ColorCorrection.h"
#include "host/send/DmxUniverses.h"
#include "host/send/OlaOutput.h"
#include "host/send/OpcOutput.h"
#include "host/send/OpcProtocol.h"
#include "host/send/SendError.h"
#include "host/send/SendLoop.h"
#include "host/util/StopSignal.h"
#include "host/util/Text.h"

namespace host::cli {

namespace {

namespace send = host::send;

constexpr double kMaxSeconds = 366.0 * 86400.0;

struct SendOptions {
  ModeOptions mode;
  unsigned fps = 40;
  double seconds = 0;  // 0: until interrupted
  OutputOptions outputs;
};

const char* const kFooter =
    "Patching: the OLA daemon quietly drops DMX sent to a universe that no port is patched to, so nothing\n"
    "lights up until one is. List devices and ports with `ola_dev_info`, then patch an output port to each\n"
    "universe the zone uses, e.g. `ola_patch --device 1 --port 0 --universe 11` (or use the daemon's web\n"
    "page, http://localhost:9090). A zone takes one universe per 170 lights from --ola UNIVERSE on:\n"
    "strip:300 with --ola 11 uses universes 11 (510 channels) and 12 (390 channels).\n"
    "Open Pixel Control: one message per frame on CHANNEL; a zone of more than 21845 lights is split into\n"
    "blocks of 21845 on channels CHANNEL, CHANNEL+1, ... (CHANNEL must then be 1 or more: 0 is broadcast).";

void Report(const std::string& line) { std::cerr << "modehost send: " << line << std::endl; }

using host::text::Fixed;

// A run in which an output got nothing fails, naming it.
void RequireDelivery(const send::Outputs& outputs) {
  std::string none;
  for (const auto& output : outputs) {
    if (output->stats().sent == 0) none += (none.empty() ? "" : ", ") + output->Describe();
  }
  if (!none.empty()) throw CommandError("no frame reached " + none);
}

void Send(const SendOptions& o) {
  if (!o.outputs.any()) {
    throw CommandError("nothing to send to: give --ola UNIVERSE and/or --opc HOST:PORT[/CHANNEL]");
  }
  send::SendRun run;
  run.live.fps = o.fps;
  run.live.seconds = o.seconds;
  run.onStop = o.outputs.onStop;
  const PreparedOutputs prepared = PrepareOutputs(o.outputs);

  OpenedMode mode = OpenMode(o.mode);
  const std::size_t lights = mode.session->LightCount();
  const send::Outputs outputs = MakeOutputs(prepared, lights, Report);

  host::StopSignal stop;
  EnterMode(mode);
  std::string targets;
  for (const auto& output : outputs) targets += (targets.empty() ? "" : ", ") + output->Describe();
  Report(text::Quote(mode.session->Name()) + " on " + std::to_string(lights) + " lights at " + std::to_string(o.fps) +
         " fps to " + targets + (o.seconds > 0 ? " for " + Fixed(o.seconds, 2) + " s" : "; Ctrl-C stops"));

  const host::LiveReport report = send::RunSend(*mode.session, outputs, run, stop.flag());
  ExitMode(mode);

  Report(std::to_string(report.frames) + " frames in " + Fixed(report.seconds, 2) + " s, " +
         std::to_string(report.dropped) + " dropped (late)" +
         (stop.requested() ? "; stopped by signal " + std::to_string(stop.signal()) : ""));
  for (const auto& output : outputs) Report(output->Describe() + ": " + OutputSummary(output->State()));
  RequireDelivery(outputs);
}

}  // namespace

void RegisterSendCommand(CLI::App& app) {
  auto options = std::make_shared<SendOptions>();
  CLI::App* cmd = app.add_subcommand(
      "send", "run the mode in real time and stream every frame to lights: the OLA daemon and/or Open Pixel "
              "Control controllers");
  AddModeOptions(*cmd, options->mode);
  cmd->add_option("--fps", options->fps, "frames per second")
      ->capture_default_str()
      ->check(CLI::Range(1u, host::kMaxFps));
  cmd->add_option("--seconds", options->seconds, "stop after this long (default: run until Ctrl-C or SIGTERM)")
      ->check(Seconds(kMaxSeconds));
  AddOutputOptions(*cmd, options->outputs);
  cmd->footer(kFooter);
  cmd->callback([options] { Send(*options); });
}

}  // namespace host::cli
