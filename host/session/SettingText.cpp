/*
 * Gives the words the host shows for a setting's kind and range, from the parameter alone.
 */
#include "host/session/SettingText.h"

#include "host/util/Text.h"

namespace host {

using text::Number;

const char* KindName(ParameterKind kind) {
  switch (kind) {
    case ParameterKind::Label: return "label";
    case ParameterKind::Command: return "command";
    case ParameterKind::String: return "text";
    case ParameterKind::Int: return "integer";
    case ParameterKind::Float: return "real";
    case ParameterKind::Color: return "colour";
    case ParameterKind::Bool: return "flag";
    case ParameterKind::Options: return "choice";
  }
  // Reached only by a value outside the cases above. Having no default lets a compiler warn about
  // a kind that was left out.
  return "unknown kind";
}

std::string RangeText(const Parameter& p) {
  if (p.kind != ParameterKind::Int && p.kind != ParameterKind::Float) return "";
  return Number(p.min) + " to " + Number(p.max);
}

}  // namespace host
