#include "host/show/ZoneOutputs.h"

#include <memory>
#include <optional>

#include "host/send/ColorCorrection.h"
#include "host/send/OlaOutput.h"
#include "host/send/OpcOutput.h"
#include "host/send/OpcProtocol.h"
#include "host/send/PowerLimit.h"

namespace host::show {

send::Outputs MakeZoneOutputs(const std::vector<OutputSpec>& specs, std::size_t lights, const Report& report) {
  send::Outputs outputs;
  for (const OutputSpec& spec : specs) {
    const send::ColorCorrection correction({spec.brightness, spec.gamma, send::ParseColorOrder(spec.order)});
    std::optional<send::PowerSettings> power;
    if (spec.power) power = send::PowerSettings{spec.power->amps, spec.power->maPerChannel, spec.power->maIdle};
    if (spec.kind == OutputSpec::Kind::kOla) {
      send::OlaOutput::Options ola;
      ola.firstUniverse = spec.universe;
      ola.lights = lights;
      ola.correction = correction;
      ola.port = spec.olaPort;
      ola.power = power;
      ola.report = report;
      outputs.push_back(std::make_unique<send::OlaOutput>(ola));
    } else {
      send::OpcOutput::Options opc;
      opc.address = send::ParseOpcAddress(spec.opc);
      opc.lights = lights;
      opc.correction = correction;
      opc.power = power;
      opc.report = report;
      outputs.push_back(std::make_unique<send::OpcOutput>(opc));
    }
  }
  return outputs;
}

}  // namespace host::show
