// A zone's outputs as its show file describes them: each an OLA daemon's
// universes or an OPC controller, with its own corrections.
//
// Ownership: the caller owns what MakeZoneOutputs returns.
// Threads: [main-thread].
// Errors: send::SendError for an address, correction or zone size an output
// refuses.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/send/ColorCorrection.h"
#include "host/send/PowerLimit.h"

#include "host/send/SendLoop.h"
#include "host/show/ShowPlan.h"

namespace host::show {

using Report = std::function<void(const std::string&)>;

// An output's colour correction and power limit, as its output is made
// with them.
send::CorrectionSettings CorrectionOf(const OutputPlan& plan);
std::optional<send::PowerSettings> PowerOf(const OutputPlan& plan);

send::Outputs MakeZoneOutputs(const std::vector<OutputPlan>& plans, std::size_t lights, const Report& report);

}  // namespace host::show
