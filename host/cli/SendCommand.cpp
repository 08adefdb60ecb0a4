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

#include "host/FrameClock.h"
#include "host/StopSignal.h"
#include "host/cli/CommonOptions.h"
#include "host/cli/Validators.h"
#include "host/send/ColorCorrection.h"
#include "host/send/DmxUniverses.h"
#include "host/send/OlaOutput.h"
#include "host/send/OpcOutput.h"
#include "host/send/OpcProtocol.h"
#include "host/send/SendError.h"
#include "host/send/SendLoop.h"
#include "host/util/Text.h"

namespace {

using host::cli::CommandError;
namespace send = host::send;

constexpr double kMaxSeconds = 366.0 * 86400.0;

struct SendOptions {
  host::cli::ModeOptions mode;
  unsigned fps = 40;
  double seconds = 0;  // 0: until interrupted
  bool ola = false;
  uint32_t universe = 1;
  uint16_t olaPort = send::kOlaDefaultPort;
  std::vector<std::string> opc;
  double brightness = 1.0;
  double gamma = 1.0;
  std::string order = "RGB";
  send::OnStop onStop = send::OnStop::Black;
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

// "12 frames sent, 88 skipped (80 for a slow peer), 1 connection"
std::string Summary(const send::OutputStats& s) {
  std::string text = std::to_string(s.sent) + " frames sent, " + std::to_string(s.skipped) + " skipped";
  if (s.slow > 0) text += " (" + std::to_string(s.slow) + " for a slow peer)";
  return text + ", " + std::to_string(s.connections) + (s.connections == 1 ? " connection" : " connections");
}

// A run in which an output got nothing fails, naming it.
void RequireDelivery(const send::Outputs& outputs) {
  std::string none;
  for (const auto& output : outputs) {
    if (output->stats().sent == 0) none += (none.empty() ? "" : ", ") + output->Describe();
  }
  if (!none.empty()) throw CommandError("no frame reached " + none);
}

void Send(const SendOptions& o) {
  if (!o.ola && o.opc.empty()) {
    throw CommandError("nothing to send to: give --ola UNIVERSE and/or --opc HOST:PORT[/CHANNEL]");
  }
  send::SendRun run;
  run.live.fps = o.fps;
  run.live.seconds = o.seconds;
  run.onStop = o.onStop;
  const send::ColorCorrection correction({o.brightness, o.gamma, send::ParseColorOrder(o.order)});
  std::vector<send::OpcAddress> addresses;
  for (const std::string& text : o.opc) addresses.push_back(send::ParseOpcAddress(text));

  host::cli::OpenedMode mode = host::cli::OpenMode(o.mode);
  const std::size_t lights = mode.session->LightCount();
  send::Outputs outputs;
  if (o.ola) {
    send::OlaOutput::Options ola;
    ola.firstUniverse = o.universe;
    ola.lights = lights;
    ola.correction = correction;
    ola.port = o.olaPort;
    ola.report = Report;
    outputs.push_back(std::make_unique<send::OlaOutput>(ola));
  }
  for (const send::OpcAddress& address : addresses) {
    send::OpcOutput::Options opc;
    opc.address = address;
    opc.lights = lights;
    opc.correction = correction;
    opc.report = Report;
    outputs.push_back(std::make_unique<send::OpcOutput>(opc));
  }

  host::StopSignal stop;
  host::cli::EnterMode(mode);
  std::string targets;
  for (const auto& output : outputs) targets += (targets.empty() ? "" : ", ") + output->Describe();
  Report("\"" + mode.session->Name() + "\" on " + std::to_string(lights) + " lights at " + std::to_string(o.fps) +
         " fps to " + targets + (o.seconds > 0 ? " for " + Fixed(o.seconds, 2) + " s" : "; Ctrl-C stops"));

  const host::LiveReport report = send::RunSend(*mode.session, outputs, run, stop.flag());
  host::cli::ExitMode(mode);

  Report(std::to_string(report.frames) + " frames in " + Fixed(report.seconds, 2) + " s, " +
         std::to_string(report.dropped) + " dropped (late)" +
         (stop.requested() ? "; stopped by signal " + std::to_string(stop.signal()) : ""));
  for (const auto& output : outputs) Report(output->Describe() + ": " + Summary(output->stats()));
  RequireDelivery(outputs);
}

// A correction's number, checked by the library itself so the command line
// reports the same text.
double CorrectionNumber(const std::string& name, const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0') throw send::SendError(name + " \"" + text + "\" is not a number");
  return v;
}

// Checks a value with the library's own parser, so the command line reports
// the same text.
template <typename Parse>
CLI::Validator Parsed(Parse parse) {
  return CLI::Validator(
      [parse](std::string& text) -> std::string {
        try {
          parse(text);
        } catch (const send::SendError& e) {
          return e.what();
        }
        return "";
      },
      "");
}

}  // namespace

void RegisterSendCommand(CLI::App& app) {
  auto options = std::make_shared<SendOptions>();
  CLI::App* cmd = app.add_subcommand(
      "send", "run the mode in real time and stream every frame to lights: the OLA daemon and/or Open Pixel "
              "Control controllers");
  host::cli::AddModeOptions(*cmd, options->mode);
  cmd->add_option("--fps", options->fps, "frames per second")
      ->capture_default_str()
      ->check(CLI::Range(1u, host::kMaxFps));
  cmd->add_option("--seconds", options->seconds, "stop after this long (default: run until Ctrl-C or SIGTERM)")
      ->check(host::cli::Seconds(kMaxSeconds));
  cmd->add_option_function<uint32_t>(
         "--ola",
         [options](const uint32_t& universe) {
           options->ola = true;
           options->universe = universe;
         },
         "send DMX to the OLA daemon from this universe on, 170 lights (510 channels) per universe")
      ->check(CLI::Range(0u, send::kMaxUniverse))
      ->type_name("UNIVERSE");
  cmd->add_option("--ola-port", options->olaPort, "the OLA daemon's RPC port on 127.0.0.1")
      ->capture_default_str()
      ->check(CLI::Range(1, 65535))
      ->type_name("PORT");
  cmd->add_option("--opc", options->opc,
                  "send Open Pixel Control to a controller over TCP (port 7890 and channel 0 unless given); "
                  "repeatable")
      ->check(Parsed([](const std::string& t) { send::ParseOpcAddress(t); }))
      ->type_name("HOST:PORT[/CHANNEL]");
  cmd->add_option("--brightness", options->brightness, "scale the light of every LED, 0 to 1")
      ->capture_default_str()
      ->check(Parsed([](const std::string& t) {
        send::CorrectionSettings s;
        s.brightness = CorrectionNumber("brightness", t);
        const send::ColorCorrection check(s);
      }));
  cmd->add_option("--gamma", options->gamma, "gamma of the lights: level = 255 (v/255)^G; 1 = none, ~2.2 for LEDs")
      ->capture_default_str()
      ->check(Parsed([](const std::string& t) {
        send::CorrectionSettings s;
        s.gamma = CorrectionNumber("gamma", t);
        const send::ColorCorrection check(s);
      }));
  cmd->add_option("--order", options->order, "the byte order the lights expect: RGB, GRB, BGR, RBG, GBR or BRG")
      ->capture_default_str()
      ->check(Parsed([](const std::string& t) { send::ParseColorOrder(t); }));
  cmd->add_option_function<std::string>(
         "--on-stop",
         [options](const std::string& what) {
           options->onStop = what == "hold" ? send::OnStop::Hold : send::OnStop::Black;
         },
         "what the lights show once the run ends: black (one black frame, the default) or hold (the last frame)")
      ->check(Parsed([](const std::string& t) {
        if (t != "black" && t != "hold") throw send::SendError("\"" + t + "\" is neither black nor hold");
      }))
      ->type_name("black|hold");
  cmd->footer(kFooter);
  cmd->callback([options] { Send(*options); });
}
