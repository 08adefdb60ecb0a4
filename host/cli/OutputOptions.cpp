/*
 * Declares the command-line options for sending frames to real lights and turns their values into
 * output objects. AddOutputOptions binds the options to a caller's struct and checks each value by
 * running the sending library's own parsers and checks. PrepareOutputs then combines the values
 * into a correction, an optional power limit and parsed addresses, and MakeOutputs builds the
 * outputs from these once the number of lights is known. OutputSummary turns an output's counters
 * into one line of text.
 */
#include "host/cli/OutputOptions.h"

#include <cstdlib>
#include <memory>

#include "host/send/DmxUniverses.h"
#include "host/send/OpcOutput.h"
#include "host/send/SendError.h"
#include "host/util/Text.h"

namespace host::cli {
namespace {

// Checks a value with the library's own parser, so the command line reports
// the same text.
template <typename Parse>
CLI::Validator Parsed(Parse parse) {
  // CLI11 takes an empty string from a validator as acceptance and anything else as the error
  // text. The parsed result is thrown away, as the option stores its value separately. Only
  // SendError is translated; other exceptions pass through.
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

// A correction's number, checked by the library itself so the command line
// reports the same text.
double CorrectionNumber(const std::string& name, const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // The whole text must be used up: "2.2x" stops at the x and is refused. Empty text needs its own
  // test, because strtod then leaves the end pointer on the terminating zero, as after a good
  // number. Ranges are left to the library check that follows in each caller.
  if (text.empty() || *end != '\0') throw send::SendError(name + " \"" + text + "\" is not a number");
  return v;
}

}  // namespace

// The parser keeps pointers into `options`, so the struct must stay in place until parsing is
// over.
void AddOutputOptions(CLI::App& cmd, OutputOptions& options) {
  OutputOptions* o = &options;
  cmd.add_option_function<uint32_t>(
         "--ola",
         [o](const uint32_t& universe) {
           // The flag is kept apart from the number because the universe already has a default of
           // 1, so its value could not tell whether --ola was given.
           o->ola = true;
           o->universe = universe;
         },
         "send DMX to the OLA daemon from this universe on, 170 lights (510 channels) per universe")
      ->check(CLI::Range(0u, send::kMaxUniverse))
      ->type_name("UNIVERSE");
  cmd.add_option("--ola-port", o->olaPort, "the OLA daemon's RPC port on 127.0.0.1")
      ->capture_default_str()
      ->check(CLI::Range(1, 65535))
      ->type_name("PORT");
  cmd.add_option("--opc", o->opc,
                 "send Open Pixel Control to a controller over TCP (port 7890 and channel 0 unless given); "
                 "repeatable")
      ->check(Parsed([](const std::string& t) { send::ParseOpcAddress(t); }))
      ->type_name("HOST:PORT[/CHANNEL]");
  cmd.add_option("--brightness", o->brightness, "scale the light of every LED, 0 to 1")
      ->capture_default_str()
      ->check(Parsed([](const std::string& t) {
        // The other settings keep their defaults, so an error concerns this value alone. The
        // correction object is built only because its constructor does the checking.
        send::CorrectionSettings s;
        s.brightness = CorrectionNumber("brightness", t);
        const send::ColorCorrection check(s);
      }));
  cmd.add_option("--gamma", o->gamma, "gamma of the lights: level = 255 (v/255)^G; 1 = none, ~2.2 for LEDs")
      ->capture_default_str()
      ->check(Parsed([](const std::string& t) {
        send::CorrectionSettings s;
        s.gamma = CorrectionNumber("gamma", t);
        const send::ColorCorrection check(s);
      }));
  cmd.add_option("--order", o->order, "the byte order the lights expect: RGB, GRB, BGR, RBG, GBR or BRG")
      ->capture_default_str()
      ->check(Parsed([](const std::string& t) { send::ParseColorOrder(t); }));
  // Kept in a variable because the two draw options below refer to it: they mean nothing without a
  // budget, and needs() rejects them when --power is missing.
  CLI::Option* power =
      cmd.add_option_function<double>(
             "--power", [o](const double& amps) { o->powerAmps = amps; },
             "the budget of each output's power supply in amperes: a frame whose estimated current is over it "
             "is dimmed evenly until it fits")
          ->check(Parsed([](const std::string& t) {
            send::PowerSettings s;
            s.amps = CorrectionNumber("power budget", t);
            send::CheckPower(s);
          }))
          ->type_name("AMPS");
  cmd.add_option("--ma-per-channel", o->power.maPerChannel, "what one channel (R, G or B) draws at full, in mA")
      ->capture_default_str()
      ->needs(power)
      ->check(Parsed([](const std::string& t) {
        send::PowerSettings s;
        // The budget is fixed at 1 so that the draw can be checked by itself, whatever the order
        // of the options. The user's own budget and draws are checked together in PrepareOutputs.
        s.amps = 1;
        s.maPerChannel = CorrectionNumber("draw per channel", t);
        send::CheckPower(s);
      }))
      ->type_name("MA");
  cmd.add_option("--ma-idle", o->power.maIdle, "what each light draws when dark, in mA")
      ->capture_default_str()
      ->needs(power)
      ->check(Parsed([](const std::string& t) {
        send::PowerSettings s;
        s.amps = 1;
        s.maIdle = CorrectionNumber("idle draw per light", t);
        send::CheckPower(s);
      }))
      ->type_name("MA");
  cmd.add_option_function<std::string>(
         "--on-stop",
         [o](const std::string& what) { o->onStop = what == "hold" ? send::OnStop::kHold : send::OnStop::kBlack; },
         "what the lights show once the run ends: black (one black frame, the default) or hold (the last frame)")
      ->check(Parsed([](const std::string& t) {
        // The setter above turns every word but "hold" into black, so a misspelling has to be
        // stopped here. CLI11 runs the check before the setter.
        if (t != "black" && t != "hold") throw send::SendError(text::Quote(t) + " is neither black nor hold");
      }))
      ->type_name("black|hold");
}

std::string OutputSummary(const send::OutputState& state) {
  const send::OutputStats& s = state.stats;
  std::string text = std::to_string(s.sent) + " frames sent, " + std::to_string(s.skipped) + " skipped";
  // The slow-peer count is shown as a part of the skipped frames and is left out when it is zero.
  if (s.slow > 0) text += " (" + std::to_string(s.slow) + " for a slow peer)";
  text += ", " + std::to_string(s.connections) + (s.connections == 1 ? " connection" : " connections");
  if (state.power) {
    const send::PowerState& p = *state.power;
    text += "; power limited " + std::to_string(p.limited) + " of " + std::to_string(p.frames) + " frames";
    // A lowest scale has a meaning only if at least one frame was dimmed.
    if (p.limited > 0) text += ", lowest " + send::ScalePercent(p.lowestScale);
  }
  return text;
}

// Touches no network object, only values, so it can run early and report a bad address or
// correction before costlier work.
PreparedOutputs PrepareOutputs(const OutputOptions& options) {
  PreparedOutputs prepared;
  prepared.options = options;
  prepared.correction = send::ColorCorrection({options.brightness, options.gamma, send::ParseColorOrder(options.order)});
  if (options.powerAmps) {
    // The limit is a copy of the draws with the budget filled in, for example 5 A with the user's
    // mA figures. It is checked again because the option checks saw each number separately.
    // Without --power the limit stays empty and the outputs run unlimited.
    send::PowerSettings power = options.power;
    power.amps = *options.powerAmps;
    send::CheckPower(power);
    prepared.power = power;
  }
  // Order and repeats are kept, so an address given twice yields two outputs.
  for (const std::string& text : options.opc) prepared.addresses.push_back(send::ParseOpcAddress(text));
  return prepared;
}

// The result is empty when neither kind of output was asked for. Each output gets its own copy of
// the power settings, so the budget counts per output: --ola with two --opc and 10 A allows 10 A
// for each of the three, not 10 A in total.
send::Outputs MakeOutputs(const PreparedOutputs& prepared, std::size_t lights,
                          const std::function<void(const std::string&)>& report) {
  send::Outputs outputs;
  if (prepared.options.ola) {
    send::OlaOutput::Options ola;
    ola.firstUniverse = prepared.options.universe;
    ola.lights = lights;
    ola.correction = prepared.correction;
    ola.power = prepared.power;
    ola.port = prepared.options.olaPort;
    ola.report = report;
    outputs.push_back(std::make_unique<send::OlaOutput>(ola));
  }
  for (const send::OpcAddress& address : prepared.addresses) {
    send::OpcOutput::Options opc;
    opc.address = address;
    opc.lights = lights;
    opc.correction = prepared.correction;
    opc.power = prepared.power;
    opc.report = report;
    outputs.push_back(std::make_unique<send::OpcOutput>(opc));
  }
  return outputs;
}

}  // namespace host::cli
