// How the host names a setting's kind and range to its user, the same in
// `info`, `info --json`, the studio and every error message.
//
// Threads: [thread-safe] (pure functions). Errors: none but std::bad_alloc.
#pragma once

#include <string>

#include "framework/Parameter.h"

namespace host {

// "integer", "real", "text", "colour", "flag", "choice", "command", "label".
const char* KindName(ParameterKind kind);
// "0.01 to 1" for an Int or Float setting, empty for other kinds.
std::string RangeText(const Parameter& parameter);

}  // namespace host
