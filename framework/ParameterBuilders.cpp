/*
 * Builds descriptions of settings: a factory function per kind fills in a ParameterBuilder and
 * returns it by value, and the member functions then refine it, returning the same object so that
 * calls chain. The kind is set first, because OnChange and OnSelected check it and throw
 * std::runtime_error when it does not fit. The overloads taking a callback without arguments wrap
 * it and pass it to the fuller overload, so registration happens in one place.
 */
#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "framework/Parameter.h"

namespace {

// Shared by all OnChange calls, whereas the prefix below gets the option appended: option "Solid"
// registers under "Creating_callbeacl_for_change_val_Solid".
const char kOnChangeKey[] = "default_from_OnChange";
const char kOnSelectedKeyPrefix[] = "Creating_callbeacl_for_change_val_";

Params::ParameterBuilder Make(const std::string& name, ParameterKind kind) {
  Params::ParameterBuilder builder;
  builder.name = name;
  builder.kind = kind;
  return builder;
}

Params::ParameterBuilder MakeWithValue(const std::string& name, ParameterKind kind,
                                       const ParameterValue& value) {
  Params::ParameterBuilder builder = Make(name, kind);
  builder.setValue(value, false);
  return builder;
}

}  // namespace

namespace Params {

ParameterBuilder& ParameterBuilder::Group(const std::string& groupName) {
  group = groupName;
  return *this;
}

ParameterBuilder& ParameterBuilder::NoAdmin() {
  admin = false;
  return *this;
}

ParameterBuilder& ParameterBuilder::OnChange(ChangeCallback callback) {
  if (kind == ParameterKind::Command) {
    throw std::runtime_error("Commands can't do OnChange");
  }
  RegisterForChange(kOnChangeKey, std::move(callback));
  return *this;
}

ParameterBuilder& ParameterBuilder::OnChange(std::function<void()> callback) {
  if (kind == ParameterKind::Command) {
    throw std::runtime_error("Commands can't do OnChange");
  }
  // Naming ChangeCallback explicitly selects the overload above; the wrapper drops the Parameter
  // it is given.
  return OnChange(ChangeCallback([callback = std::move(callback)](const Parameter&) { callback(); }));
}

ParameterBuilder& ParameterBuilder::OnSelected(const std::string& option, ChangeCallback callback) {
  if (kind != ParameterKind::Options) {
    throw std::runtime_error("Can't register OnSelected for non options parameter.");
  }
  // Everything that may throw is done before the option list changes, so a
  // failure leaves the builder as it was.
  std::string key = kOnSelectedKeyPrefix + option;
  // Registered as an ordinary change callback, so it filters by itself: the caller's callback runs
  // only if the new value equals this option. The option is captured by copy because the reference
  // need not outlive this call.
  ChangeCallback selected = [option, callback = std::move(callback)](const Parameter& parameter) {
    if (parameter.value.get<std::string>() == option) {
      callback(parameter);
    }
  };
  // An option already listed is not added twice; a new one goes last, so {"A"} followed by
  // OnSelected("B") gives {"A", "B"}.
  const bool appended = !contains(options, option);
  if (appended) {
    options.push_back(option);
  }
  try {
    RegisterForChange(key, std::move(selected));
  } catch (...) {
    // Undoes only an append made by this call; an option that was listed before must stay.
    if (appended) {
      options.pop_back();
    }
    throw;
  }
  return *this;
}

ParameterBuilder& ParameterBuilder::OnSelected(const std::string& option, std::function<void()> callback) {
  if (kind != ParameterKind::Options) {
    throw std::runtime_error("Can't register OnSelected for non options parameter.");
  }
  return OnSelected(option, ChangeCallback([callback = std::move(callback)](const Parameter&) { callback(); }));
}

ParameterBuilder Label(const std::string& name) {
  return MakeWithValue(name, ParameterKind::Label, ParameterValue(name));
}

ParameterBuilder BoolVal(const std::string& name, bool value) {
  return MakeWithValue(name, ParameterKind::Bool, ParameterValue(value));
}

ParameterBuilder Color(const std::string& name, RGB_t value) {
  return MakeWithValue(name, ParameterKind::Color, ParameterValue(value));
}

ParameterBuilder StringVal(const std::string& name, const std::string& value) {
  return MakeWithValue(name, ParameterKind::String, ParameterValue(value));
}

ParameterBuilder IntVal(const std::string& name, int value, int min, int max) {
  // The value is set before the bounds are stored, so setValue runs without them. FloatVal follows
  // the same order.
  ParameterBuilder builder = MakeWithValue(name, ParameterKind::Int, ParameterValue(value));
  builder.min = static_cast<double>(min);
  builder.max = static_cast<double>(max);
  return builder;
}

ParameterBuilder FloatVal(const std::string& name, double value, double min, double max) {
  ParameterBuilder builder = MakeWithValue(name, ParameterKind::Float, ParameterValue(value));
  builder.min = min;
  builder.max = max;
  return builder;
}

ParameterBuilder Selection(const std::string& name, const std::vector<std::string>& options,
                           const std::string& value) {
  // Likewise, the value is set before the option list is assigned.
  ParameterBuilder builder = MakeWithValue(name, ParameterKind::Options, ParameterValue(value));
  builder.options = options;
  return builder;
}

ParameterBuilder Button(const std::string& name, const CommandCallback& command,
                        std::vector<std::string> commandOptions) {
  // Uses Make because a command carries no value, so setValue is not called.
  ParameterBuilder builder = Make(name, ParameterKind::Command);
  builder.commandOptions = std::move(commandOptions);
  builder.command = command;
  return builder;
}

ParameterBuilder Button(const std::string& name, const std::function<void()>& action) {
  // The arguments are taken as the wrapper's own copy and ignored.
  return Button(
      name, CommandCallback([action](CommandArguments) { action(); }), {});
}

}  // namespace Params

// Exact, case-sensitive match by linear search; an empty list gives false.
bool contains(const std::vector<std::string>& list, const std::string& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}
