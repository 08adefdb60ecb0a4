/*
 * Turns a zone's output plans into live senders, in the order of the plans. For each plan the
 * colour correction and power limit are worked out first, then handed to either an OLA or an OPC
 * output together with the zone's light count and log callback.
 */
#include "host/show/ZoneOutputs.h"

#include <memory>
#include <optional>

#include "host/send/ColorCorrection.h"
#include "host/send/OlaOutput.h"
#include "host/send/OpcOutput.h"
#include "host/send/OpcProtocol.h"
#include "host/send/PowerLimit.h"

namespace host::show {

send::CorrectionSettings CorrectionOf(const OutputPlan& plan) {
  return {plan.brightness, plan.gamma, send::ParseColorOrder(plan.order)};
}

std::optional<send::PowerSettings> PowerOf(const OutputPlan& plan) {
  // A plan without a power part gives an empty optional, not a limit of zero amps.
  if (!plan.power) return std::nullopt;
  return send::PowerSettings{plan.power->amps, plan.power->maPerChannel, plan.power->maIdle};
}

send::Outputs MakeZoneOutputs(const std::vector<OutputPlan>& plans, std::size_t lights, const Report& report) {
  send::Outputs outputs;
  for (const OutputPlan& plan : plans) {
    const send::ColorCorrection correction(CorrectionOf(plan));
    const std::optional<send::PowerSettings> power = PowerOf(plan);
    // Kinds other than kOla fall to the OPC branch, a newly added one included.
    if (plan.kind == OutputPlan::Kind::kOla) {
      send::OlaOutput::Options ola;
      ola.firstUniverse = plan.universe;
      ola.lights = lights;
      ola.correction = correction;
      ola.port = plan.olaPort;
      ola.power = power;
      ola.report = report;
      outputs.push_back(std::make_unique<send::OlaOutput>(ola));
    } else {
      send::OpcOutput::Options opc;
      opc.address = send::ParseOpcAddress(plan.opc);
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
