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
#include <string>
#include <vector>

#include "host/send/SendLoop.h"
#include "host/show/ShowPlan.h"

namespace host::show {

using Report = std::function<void(const std::string&)>;

send::Outputs MakeZoneOutputs(const std::vector<OutputPlan>& plans, std::size_t lights, const Report& report);

}  // namespace host::show
