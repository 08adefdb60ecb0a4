/*
 * Changes a mode's settings and runs its commands from text. An action's setting is looked up by
 * name in the session's list, then the text is checked against the setting's kind and range before
 * the mode gets it, so a value refused here leaves the setting untouched. Refusals reach the
 * caller as SettingError with a message that names the setting. The functions at the end supply
 * the words for kinds and ranges, in those messages and elsewhere.
 */
#include "host/Settings.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace host {
namespace {

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

std::string Number(double v) {
  char buffer[64];
  // %g drops trailing zeros, so a limit of 16.0 reads 16 and 0.5 stays 0.5.
  std::snprintf(buffer, sizeof buffer, "%g", v);
  return buffer;
}

std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// Never returns null, so callers dereference the result at once: an unlisted name throws, and the
// message gives the names that are listed. The first setting of that name wins, and null entries
// are passed over.
Parameter* Find(ModeSession& session, const std::string& name) {
  const std::vector<Parameter*>& list = session.Parameters();
  for (Parameter* p : list) {
    if (p != nullptr && p->name == name) return p;
  }
  std::string offered;
  for (Parameter* p : list) {
    if (p == nullptr) continue;
    offered += offered.empty() ? "" : ", ";
    offered += Quote(p->name);
  }
  throw SettingError("unknown setting " + Quote(name) + "; the mode offers: " +
                     (offered.empty() ? "no settings" : offered));
}

// "setting "Count" (integer, 2 to 16)"
std::string Describe(const Parameter& p) {
  const std::string range = RangeText(p);
  return "setting " + Quote(p.name) + " (" + KindName(p.kind) + (range.empty() ? "" : ", " + range) + ")";
}

// A range whose minimum is above its maximum sets no limit: with min 0 and max -1 every value
// passes. The negated comparison makes a NaN limit count as no limit too.
bool InRange(const Parameter& p, double v) { return !(p.min <= p.max) || (v >= p.min && v <= p.max); }

void CheckInteger(const Parameter& p, const std::string& text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  // At least one digit must follow the optional sign, so "-" and "" fail here. So does "12a", from
  // which strtoll would read 12 and stop.
  const bool digits = i < text.size() && text.find_first_not_of("0123456789", i) == std::string::npos;
  if (!digits) throw SettingError(Describe(p) + ": " + Quote(text) + " is not an integer");
  // strtoll reports overflow through errno and never clears it, so a value left by an earlier call
  // would be mistaken for this one's.
  errno = 0;
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (errno == ERANGE || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max() ||
      !InRange(p, static_cast<double>(v))) {
    throw SettingError(Describe(p) + ": " + text + " is out of range");
  }
}

void CheckReal(const Parameter& p, const std::string& text) {
  char* end = nullptr;
  const double v = text.empty() ? 0.0 : std::strtod(text.c_str(), &end);
  // `end` must reach the end of the text, so "2.5x" is refused; "1e999" parses to infinity and
  // "nan" to NaN, and both fail the finite test.
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v)) {
    throw SettingError(Describe(p) + ": " + Quote(text) + " is not a finite number");
  }
  if (!InRange(p, v)) throw SettingError(Describe(p) + ": " + text + " is out of range");
}

void CheckColour(const Parameter& p, const std::string& text) {
  const bool ok = text.size() == 7 && text[0] == '#' &&
                  text.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
  if (!ok) throw SettingError(Describe(p) + ": " + Quote(text) + " is not a colour of the form #RRGGBB");
}

void CheckFlag(const Parameter& p, const std::string& text) {
  for (const char* form : {"True", "False", "true", "false", "1", "0", "yes", "no", "Yes", "No"}) {
    if (text == form) return;
  }
  throw SettingError(Describe(p) + ": " + Quote(text) +
                     " is not one of True, False, true, false, 1, 0, yes, no, Yes, No");
}

void CheckChoice(const Parameter& p, const std::string& text) {
  for (const std::string& option : p.options) {
    if (option == text) return;
  }
  std::string list;
  for (const std::string& option : p.options) list += (list.empty() ? "" : ", ") + Quote(option);
  throw SettingError(Describe(p) + ": " + Quote(text) + " is not one of " + list);
}

}  // namespace

SettingAction ParseAssignment(const std::string& text) {
  // Splits at the first equals sign, so a value may hold more of them: "Text=a=b" gives the name
  // Text and the value "a=b".
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos) throw SettingError("--set expects NAME=VALUE, got " + Quote(text));
  SettingAction action;
  action.type = SettingAction::Type::Set;
  action.name = text.substr(0, eq);
  action.value = text.substr(eq + 1);
  return action;
}

void ApplySetting(ModeSession& session, const std::string& name, const std::string& value) {
  Parameter& p = *Find(session, name);
  // Only numbers are trimmed below; the other kinds are compared or passed on exactly as given,
  // since a space can be part of a text or of an option.
  std::string text = value;
  switch (p.kind) {
    case ParameterKind::Label:
      throw SettingError("setting " + Quote(name) + " is a label and has no value");
    case ParameterKind::Command:
      throw SettingError("setting " + Quote(name) + " is a command: use --run " + Quote(name));
    case ParameterKind::Int:
      text = Trim(value);
      CheckInteger(p, text);
      break;
    case ParameterKind::Float:
      text = Trim(value);
      CheckReal(p, text);
      break;
    case ParameterKind::Color:
      CheckColour(p, value);
      break;
    case ParameterKind::Bool:
      CheckFlag(p, value);
      break;
    case ParameterKind::Options:
      CheckChoice(p, value);
      break;
    case ParameterKind::String:
    default:
      break;
  }
  try {
    // The mode can still refuse a value that passed the checks; the message then quotes the value
    // as the caller gave it, before trimming.
    p.from_string(text);
  } catch (const std::exception& e) {
    throw SettingError(Describe(p) + ": the mode refused " + Quote(value) + ": " + e.what());
  }
}

void RunCommand(ModeSession& session, const std::string& name) {
  Parameter& p = *Find(session, name);
  if (p.kind != ParameterKind::Command) {
    throw SettingError(Describe(p) + " is not a command");
  }
  try {
    p.executeCommand(CommandArguments{});
  } catch (const std::exception& e) {
    throw SettingError("command " + Quote(name) + " failed: " + e.what());
  }
}

void ApplyActions(ModeSession& session, const std::vector<SettingAction>& actions) {
  // Order matters: each action looks its setting up anew, so a later one works on the list the
  // session gives at that point. The first failure throws, and the actions before it stay applied.
  for (const SettingAction& action : actions) {
    if (action.type == SettingAction::Type::Run) {
      RunCommand(session, action.name);
    } else {
      ApplySetting(session, action.name, action.value);
    }
  }
}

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
  return "unknown kind";
}

const char* KindKey(ParameterKind kind) {
  switch (kind) {
    case ParameterKind::Label: return "label";
    case ParameterKind::Command: return "command";
    case ParameterKind::String: return "string";
    case ParameterKind::Int: return "int";
    case ParameterKind::Float: return "float";
    case ParameterKind::Color: return "color";
    case ParameterKind::Bool: return "bool";
    case ParameterKind::Options: return "options";
  }
  return "unknown";
}

std::string RangeText(const Parameter& p) {
  // Describe takes the empty text to mean that there is no range and leaves the comma out as well.
  if (p.kind != ParameterKind::Int && p.kind != ParameterKind::Float) return "";
  return Number(p.min) + " to " + Number(p.max);
}

}  // namespace host
