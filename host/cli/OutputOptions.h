// The outputs to real lights that `send` and `serve` share: --ola, --ola-port,
// --opc, the corrections --brightness, --gamma, --order, the power limit of
// each output's supply (--power, --ma-per-channel, --ma-idle), what the
// lights show once the run ends (--on-stop), their checks, and building the
// outputs from them.
//
// The values are checked in two steps so a command reports a bad address or
// correction before it loads the plug-in: PrepareOutputs parses them, and
// MakeOutputs builds the outputs once the zone's size is known.
//
// Ownership: the options and the prepared form are plain values; the
// outputs belong to the caller.
// Threads: [main-thread].
// Errors: PrepareOutputs and MakeOutputs throw send::SendError (a bad order,
// address or gamma, a zone that does not fit a protocol); a failed check of
// a command-line value becomes CLI11's validation error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/send/ColorCorrection.h"
#include "host/send/OlaOutput.h"
#include "host/send/OpcProtocol.h"
#include "host/send/PowerLimit.h"
#include "host/send/SendLoop.h"

namespace host::cli {

struct OutputOptions {
  bool ola = false;
  uint32_t universe = 1;
  uint16_t olaPort = send::kOlaDefaultPort;
  std::vector<std::string> opc;
  double brightness = 1.0;
  double gamma = 1.0;
  std::string order = "RGB";
  std::optional<double> powerAmps;  // none: no power limit
  send::PowerSettings power;        // its draws; amps from powerAmps
  send::OnStop onStop = send::OnStop::kBlack;

  bool any() const { return ola || !opc.empty(); }
};

void AddOutputOptions(CLI::App& command, OutputOptions& options);

struct PreparedOutputs {
  OutputOptions options;
  send::ColorCorrection correction;
  std::optional<send::PowerSettings> power;
  std::vector<send::OpcAddress> addresses;
};

PreparedOutputs PrepareOutputs(const OutputOptions& options);

// "12 frames sent, 88 skipped (80 for a slow peer), 1 connection", and with
// a power limit "; power limited 9 of 100 frames, lowest 71 %".
std::string OutputSummary(const send::OutputState& state);

// The OLA output first (if asked for), then one per --opc in order.
send::Outputs MakeOutputs(const PreparedOutputs& prepared, std::size_t lights,
                          const std::function<void(const std::string&)>& report);

}  // namespace host::cli
