#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

#include "framework/Parameter.h"

namespace {

bool SameValue(const ParameterValue& a, const ParameterValue& b) {
  // The variant's own comparison: same alternative, then the alternative's
  // operator== (so a double NaN never equals anything).
  return a == b;
}

RGB_t ParseColor(const std::string& text) {
  // The scanner stops at the first character that does not fit, so a partly
  // matching text keeps the components it did not reach at 0. Reading
  // through c_str() also stops at an embedded NUL; the width of 2 keeps
  // every conversion within a byte.
  RGB_t color{0, 0, 0};
  (void)std::sscanf(text.c_str(), "#%02hhX%02hhX%02hhX", &color.r, &color.g, &color.b);
  return color;
}

bool ParseBool(const std::string& text) {
  return text == "True" || text == "true" || text == "1" || text == "yes" || text == "Yes";
}

}  // namespace

void Parameter::setValue(const ParameterValue& newValue, bool force) {
  if (kind == ParameterKind::Command) {
    // "Comands" is spelled as hosts expect it: they match the text.
    throw std::runtime_error("Comands don't have values!");
  }
  if (!force && SameValue(value, newValue)) {
    return;
  }
  value = newValue;
  // Walk by key rather than by iterator: a callback may register or drop
  // other callbacks of this record without invalidating the walk. Entries
  // added behind the current key still run in this pass.
  auto it = changeCallbacks.begin();
  while (it != changeCallbacks.end()) {
    const std::string key = it->first;
    it->second(*this);
    it = changeCallbacks.upper_bound(key);
  }
}

void Parameter::from_string(const std::string& text) {
  if (kind == ParameterKind::Command) {
    return;
  }
  if (value.is<int>()) {
    setValue(ParameterValue(std::stoi(text)), false);
  } else if (value.is<double>()) {
    setValue(ParameterValue(std::stod(text)), false);
  } else if (value.is<std::string>()) {
    setValue(ParameterValue(text), false);
  } else if (value.is<RGB_t>()) {
    setValue(ParameterValue(ParseColor(text)), false);
  } else {
    setValue(ParameterValue(ParseBool(text)), false);
  }
}

std::string Parameter::to_string() const {
  if (kind == ParameterKind::Command) {
    return "Command: " + name;
  }
  if (value.is<int>()) {
    return std::to_string(value.get_unchecked<int>());
  }
  if (value.is<double>()) {
    return std::to_string(value.get_unchecked<double>());
  }
  if (value.is<std::string>()) {
    return value.get_unchecked<std::string>();
  }
  if (value.is<RGB_t>()) {
    const RGB_t c = value.get_unchecked<RGB_t>();
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", static_cast<unsigned>(c.r),
                  static_cast<unsigned>(c.g), static_cast<unsigned>(c.b));
    return text;
  }
  return value.get_unchecked<bool>() ? "True" : "False";
}

void Parameter::executeCommand(CommandArguments arguments) {
  if (kind != ParameterKind::Command) {
    throw std::runtime_error("Can only execute commands!");
  }
  command(arguments);
}

void Parameter::RegisterForChange(const std::string& key, ChangeCallback callback) {
  changeCallbacks.insert_or_assign(key, std::move(callback));
}
