// Typed, user-adjustable settings of a lighting mode, and the builders modes
// declare them with.
//
// A Parameter is a plain record shared by host and plug-in: its fields, their
// order and types and the numeric values of ParameterKind are part of the
// contract. The host reads a setting with to_string, writes it with
// from_string or setValue and runs a command with executeCommand; the mode
// reads `value` directly with get<T>().
//
// Threads: nothing here locks. Every operation, and every change callback,
// runs synchronously on the caller's thread. No setting may change while a
// frame is being rendered.
//
// Errors a caller can catch (all leave the record as described per call):
//   std::runtime_error         "Comands don't have values!", "Can only execute
//                              commands!", "Commands can't do OnChange",
//                              "Can't register OnSelected for non options parameter."
//   std::invalid_argument      "stoi" / "stod": no number in the text
//   std::out_of_range          "stoi" / "stod": number out of range
//   mapbox::util::bad_variant_access  "in get<T>()": wrong alternative read
//   std::bad_function_call     an empty callback or command was called
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The variant's exception type crosses the plug-in boundary: keep its type
// information visible so a host that loaded the library can catch it by type.
#pragma GCC visibility push(default)
#include <mapbox/variant.hpp>
#pragma GCC visibility pop

#include "framework/Export.h"
#include "framework/Scene.h"

using ParameterValue = mapbox::util::variant<int, double, std::string, RGB_t, bool>;

enum class ParameterKind : int32_t {
  Label = 0,
  Command = 1,
  String = 2,
  Int = 3,
  Float = 4,
  Color = 5,
  Bool = 6,
  Options = 7,
};
static_assert(sizeof(ParameterKind) == 4, "ParameterKind is stored in 32 bits");

class Parameter;
using ChangeCallback = std::function<void(const Parameter&)>;
using CommandArguments = std::map<std::string, std::string>;
using CommandCallback = std::function<void(const CommandArguments&)>;

class PLASMA_API Parameter {
 public:
  std::string name;
  std::string group;
  ParameterKind kind = ParameterKind::Label;
  double min = 0.0;
  double max = 0.0;
  std::vector<std::string> options;
  CommandCallback command;
  std::vector<std::string> commandOptions;
  bool admin = true;
  ParameterValue value;
  std::map<std::string, ChangeCallback> changeCallbacks;

  // Stores `value` and runs every change callback in key order, unless
  // `force` is false and the value is equal to the current one (same
  // alternative, equal content; a NaN always counts as a change). An
  // exception from a callback leaves the value assigned and skips the later
  // callbacks. A callback may add or remove other entries while it runs, but
  // must not replace or remove its own.
  void setValue(const ParameterValue& value, bool force);
  // Converts `text` by the alternative held now and passes it to setValue.
  // Does nothing on a command.
  void from_string(const std::string& text);
  std::string to_string() const;
  void executeCommand(CommandArguments arguments);
  // Stores `callback` under `key`, replacing an earlier one.
  void RegisterForChange(const std::string& key, ChangeCallback callback);
};

namespace Params {

// A Parameter being declared, with fluent operations that return the same
// builder. It has no data of its own.
class PLASMA_API ParameterBuilder : public Parameter {
 public:
  ParameterBuilder& Group(const std::string& group);
  ParameterBuilder& NoAdmin();
  ParameterBuilder& OnChange(ChangeCallback callback);
  ParameterBuilder& OnChange(std::function<void()> callback);
  ParameterBuilder& OnSelected(const std::string& option, ChangeCallback callback);
  ParameterBuilder& OnSelected(const std::string& option, std::function<void()> callback);
};

PLASMA_API ParameterBuilder Label(const std::string& name);
PLASMA_API ParameterBuilder BoolVal(const std::string& name, bool value);
PLASMA_API ParameterBuilder Color(const std::string& name, RGB_t value);
PLASMA_API ParameterBuilder StringVal(const std::string& name, const std::string& value);
PLASMA_API ParameterBuilder IntVal(const std::string& name, int value, int min, int max);
PLASMA_API ParameterBuilder FloatVal(const std::string& name, double value, double min, double max);
PLASMA_API ParameterBuilder Selection(const std::string& name, const std::vector<std::string>& options,
                                      const std::string& value);
PLASMA_API ParameterBuilder Button(const std::string& name, const CommandCallback& command,
                                   std::vector<std::string> commandOptions);
PLASMA_API ParameterBuilder Button(const std::string& name, const std::function<void()>& action);

}  // namespace Params

// Whether `list` holds an element equal to `text` (byte-wise, case matters).
PLASMA_API bool contains(const std::vector<std::string>& list, const std::string& text);
