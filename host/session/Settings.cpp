/*
 * Checks and applies changes to a mode's settings, each given as a name and a text. Find looks the
 * name up in the session's present list, CheckValue runs the check that fits what the value now
 * holds, and only then does ApplySetting pass the text to from_string. RunCommand does the same
 * lookup for commands, and ApplyActions works through a list of both in order. Refusals are thrown
 * as SettingError, worded for the user.
 */
#include "host/session/Settings.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "host/session/SettingText.h"
#include "host/util/Decimal.h"
#include "host/util/Text.h"

namespace host {
namespace {

using text::Number;
using text::Quote;

// Does not return null: a name without a match throws, listing what is offered, so callers
// dereference the result at once. If two settings share a name, the first in the list is taken.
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

// Both ends belong to the range: with 2 to 16, 16 passes and 17 does not. When min is above max,
// or either is NaN, the limits are treated as absent and v passes.
bool InRange(const Parameter& p, double v) { return !(p.min <= p.max) || (v >= p.min && v <= p.max); }

// The forms a value may take, by what from_string will do with it: it
// converts by the alternative the value holds now, whatever the kind says.
enum class Form { kInteger, kReal, kColor, kFlag, kChoice, kText };

// The held type decides before the kind does. An Options setting that holds an int is therefore
// checked as an integer, and its options list is not consulted.
Form FormOf(const Parameter& p) {
  if (p.value.is<int>()) return Form::kInteger;
  if (p.value.is<double>()) return Form::kReal;
  if (p.value.is<RGB_t>()) return Form::kColor;
  if (p.value.is<bool>()) return Form::kFlag;
  return p.kind == ParameterKind::Options ? Form::kChoice : Form::kText;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits from `i` on; returns where they end.
std::size_t SkipDigits(const std::string& text, std::size_t i) {
  while (i < text.size() && IsDigit(text[i])) ++i;
  return i;
}

// -?D+
bool IsPlainInteger(const std::string& text) {
  // Index of the first digit, after an optional '-'. For "-12" it is 1 and end is 3, the full
  // size, so the text passes. "-", "+5" and an empty text have no digit at that index and fail.
  const std::size_t digits = text.empty() || text[0] != '-' ? 0 : 1;
  const std::size_t end = SkipDigits(text, digits);
  return end > digits && end == text.size();
}

// Looks at the two ends only; a space further in is left to the check of the form.
bool HasSurroundingSpace(const std::string& text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  return !text.empty() && (space(text.front()) || space(text.back()));
}

void CheckInteger(const Parameter& p, const std::string& text) {
  if (!IsPlainInteger(text)) throw SettingError(Describe(p) + ": " + Quote(text) + " is not an integer");
  // strtoll reports overflow through errno and does not clear it on success, so an old ERANGE
  // would otherwise refuse a good number. The wider type lets the int limits be tested before the
  // value is narrowed: 3000000000 fits a 64-bit long long and fails there, while a text of thirty
  // nines fails through ERANGE.
  errno = 0;
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (errno == ERANGE || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max() ||
      !InRange(p, static_cast<double>(v))) {
    throw SettingError(Describe(p) + ": " + text + " is out of range");
  }
}

// The same conversion as the mode's (strtod, which std::stod calls): a value
// it reports as out of range (ERANGE, an overflow or one too close to 0 to
// be held in full) the mode refuses, so it is refused here first; any other
// converts to the very double the range was checked on.
void CheckReal(const Parameter& p, const std::string& text) {
  text::Decimal number = text::ParseDecimal(text);
  // Recorded as a fault so that the switch below gives it the same message as other malformed
  // text: "+1.5" is refused, "1.5" and "-1.5" are not.
  if (!text.empty() && text[0] == '+') number.fault = text::DecimalFault::kNotADecimal;  // '-' or no sign, as for integers
  switch (number.fault) {
    case text::DecimalFault::kNone: break;
    case text::DecimalFault::kNotADecimal:
    case text::DecimalFault::kNonFiniteWord:
      throw SettingError(Describe(p) + ": " + Quote(text) + " is not a plain decimal number");
    case text::DecimalFault::kOverflow:
      throw SettingError(Describe(p) + ": " + Quote(text) + " is not a finite number");
    case text::DecimalFault::kUnderflow:
      throw SettingError(Describe(p) + ": " + Quote(text) + " is too close to 0 to be held; use 0 or a number of at least " +
                         Number(std::numeric_limits<double>::min()) + " in size");
  }
  // Each fault above throws, so only a value that parsed without one is compared with the range.
  if (!InRange(p, number.value)) throw SettingError(Describe(p) + ": " + text + " is out of range");
}

void CheckColor(const Parameter& p, const std::string& text) {
  // The size is tested first, so text[0] and the search from index 1 are reached only with seven
  // characters. "#12aB9f" passes; "#12345" is one short.
  const bool ok = text.size() == 7 && text[0] == '#' &&
                  text.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
  if (!ok) throw SettingError(Describe(p) + ": " + Quote(text) + " is not a colour of the form #RRGGBB");
}

void CheckFlag(const Parameter& p, const std::string& text) {
  // The match is exact, so "TRUE" is refused.
  for (const char* form : {"True", "False", "true", "false", "1", "0", "yes", "no", "Yes", "No"}) {
    if (text == form) return;
  }
  throw SettingError(Describe(p) + ": " + Quote(text) +
                     " is not one of True, False, true, false, 1, 0, yes, no, Yes, No");
}

void CheckChoice(const Parameter& p, const std::string& text) {
  // An exact match, case included. With an empty options list every text is refused.
  for (const std::string& option : p.options) {
    if (option == text) return;
  }
  std::string list;
  for (const std::string& option : p.options) list += (list.empty() ? "" : ", ") + Quote(option);
  throw SettingError(Describe(p) + ": " + Quote(text) + " is not one of " + list);
}

void CheckValue(const Parameter& p, const std::string& text) {
  const Form form = FormOf(p);
  // Must come before the space test, or a text setting could not begin or end with a space.
  if (form == Form::kText) return;  // any text, spaces and all
  if (HasSurroundingSpace(text)) {
    throw SettingError(Describe(p) + ": " + Quote(text) + " has spaces around it; a value is taken as written");
  }
  switch (form) {
    case Form::kInteger: return CheckInteger(p, text);
    case Form::kReal: return CheckReal(p, text);
    case Form::kColor: return CheckColor(p, text);
    case Form::kFlag: return CheckFlag(p, text);
    case Form::kChoice: return CheckChoice(p, text);
    // Not reached, as text has returned above; it keeps the switch complete for the compiler.
    case Form::kText: return;
  }
}

}  // namespace

SettingAction ParseAssignment(const std::string& text) {
  // The first '=' splits, so "Title=a=b" sets Title to "a=b" and a name containing '=' cannot be
  // given this way. "Count=" yields an empty value, which is left to CheckValue.
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos) throw SettingError("--set expects NAME=VALUE, got " + Quote(text));
  SettingAction action;
  action.type = SettingAction::Type::kSet;
  action.name = text.substr(0, eq);
  action.value = text.substr(eq + 1);
  return action;
}

void ApplySetting(ModeSession& session, const std::string& name, const std::string& value) {
  Parameter& p = *Find(session, name);
  if (p.kind == ParameterKind::Label) throw SettingError("setting " + Quote(name) + " is a label and has no value");
  if (p.kind == ParameterKind::Command) {
    throw SettingError("setting " + Quote(name) + " is a command: use --run " + Quote(name));
  }
  // Runs before from_string, so a text of the wrong form or out of range is refused while the
  // setting still has its old value.
  CheckValue(p, value);
  try {
    p.from_string(value);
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
    // The command gets default-built arguments; nothing from commandOptions is passed on.
    p.executeCommand(CommandArguments{});
  } catch (const std::exception& e) {
    throw SettingError("command " + Quote(name) + " failed: " + e.what());
  }
}

// Stops at the first action that throws, and those before it stay applied. Each name is looked up
// when its turn comes, so an action can use a setting that an earlier one brought into the list.
void ApplyActions(ModeSession& session, const std::vector<SettingAction>& actions) {
  for (const SettingAction& action : actions) {
    if (action.type == SettingAction::Type::kRun) {
      RunCommand(session, action.name);
    } else {
      ApplySetting(session, action.name, action.value);
    }
  }
}

}  // namespace host
