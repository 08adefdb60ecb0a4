// Changing a mode's settings from text the way a host's user would: by name,
// one after the other, the list asked for again after every change (a change
// may add or remove settings, as choosing a colour mode does).
//
// A value is checked before it is handed to the setting's own from_string,
// because from_string accepts much that a user did not mean ("12abc" as 12,
// "red" as black) and refuses some texts only after a check would have let
// them by. One rule for every kind: a value is taken exactly as written, so
// spaces around it are refused (a text setting keeps them as part of the
// text). Integers are plain decimal integers ("-12", no "+", no spaces),
// reals plain decimal numbers ("0.5", "-3", "1e-3"; no hex, no "inf",
// "nan" or "+"), both within the declared range; a real so close to 0
// that it cannot be held in full is refused as the mode would refuse it.
// Colours are #RRGGBB; flags one of True/False/true/false/1/0/yes/no/Yes/
// No; choices one of the options. The form is chosen by the alternative the
// value holds now, as from_string chooses it, so a checked value always
// reaches the mode as the very value that was checked.
//
// Threads: [main-thread], through the session.
//
// Errors: SettingError (a std::runtime_error) with one message naming the
// setting, its kind and what is wrong, or for an unknown name the names the
// mode offers now. An exception of the mode itself is re-thrown as a
// SettingError that names the setting and carries the mode's text.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "framework/Parameter.h"
#include "host/session/ModeSession.h"

namespace host {

class SettingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One --set or --run of a command line.
struct SettingAction {
  enum class Type { kSet, kRun };
  Type type = Type::kSet;
  std::string name;
  std::string value;  // empty for Run
};

// "NAME=VALUE", split at the first '='. Throws SettingError without one.
SettingAction ParseAssignment(const std::string& text);

void ApplySetting(ModeSession& session, const std::string& name, const std::string& value);
void RunCommand(ModeSession& session, const std::string& name);
// Applies the actions in order.
void ApplyActions(ModeSession& session, const std::vector<SettingAction>& actions);

}  // namespace host
