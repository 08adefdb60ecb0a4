/*
 * Describes a mode as one JSON text: facts about the session at the top, then an array with one
 * object per setting, in the order the session lists them. Each object holds the setting's value
 * twice, once typed and once as text.
 */
#include "host/ModeJson.h"

#include <nlohmann/json.hpp>

#include "host/Settings.h"

namespace host {
namespace {

nlohmann::json TypedValue(const Parameter& p) {
  // A command has nothing to store, so its "value" is null.
  if (p.kind == ParameterKind::Command) return nullptr;
  const ParameterValue& v = p.value;
  if (v.is<int>()) return v.get<int>();
  if (v.is<double>()) return v.get<double>();  // a non-finite number becomes null
  if (v.is<bool>()) return v.get<bool>();
  return p.to_string();  // text, choice and colour ("#RRGGBB")
}

nlohmann::json SettingJson(const Parameter& p) {
  nlohmann::json s;
  s["name"] = p.name;
  s["group"] = p.group;
  s["kind"] = KindKey(p.kind);
  s["kind_code"] = static_cast<int>(p.kind);
  s["value"] = TypedValue(p);
  s["text"] = p.to_string();
  if (p.kind == ParameterKind::Int || p.kind == ParameterKind::Float) {
    s["min"] = p.min;
    s["max"] = p.max;
  }
  if (p.kind == ParameterKind::Options) s["options"] = p.options;
  if (p.kind == ParameterKind::Command) s["command_options"] = p.commandOptions;
  s["admin"] = p.admin;
  return s;
}

}  // namespace

std::string ModeJson(ModeSession& session, const std::string& pluginPath, const std::string& layoutSource,
                     int indent) {
  nlohmann::json settings = nlohmann::json::array();
  for (const Parameter* p : session.Parameters()) {
    if (p != nullptr) settings.push_back(SettingJson(*p));
  }
  nlohmann::json out;
  out["mode"] = session.Name();
  out["plugin"] = pluginPath;
  out["layout"] = layoutSource;
  out["lights"] = session.LightCount();
  out["settings"] = std::move(settings);
  // Text from a plug-in may not be valid UTF-8; the replace handler puts U+FFFD in place of bad
  // bytes, where the default one would throw.
  return out.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace host
