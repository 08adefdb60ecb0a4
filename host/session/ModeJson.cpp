/*
 * Turns a session's mode and its settings into one JSON text. ModeJson walks the session's current
 * parameter list, SettingJson builds an object for each parameter, and TypedValue and Bound choose
 * the JSON types of the value and its limits. Nothing is kept between calls.
 */
#include "host/session/ModeJson.h"

#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "host/session/SettingText.h"

namespace host {
namespace {

nlohmann::json TypedValue(const Parameter& p) {
  // A command has no value to show, so "value" is null and the key is still present.
  if (p.kind == ParameterKind::Command) return nullptr;
  const ParameterValue& v = p.value;
  if (v.is<int>()) return v.get<int>();
  if (v.is<double>()) return v.get<double>();  // a non-finite number becomes null
  if (v.is<bool>()) return v.get<bool>();
  return p.to_string();  // text, choice and colour ("#RRGGBB")
}

// A bound of an integer setting as the whole number it is ("2", not "2.0").
nlohmann::json Bound(const Parameter& p, double v) {
  // Up to 2^53 in size a double holds every whole number exactly, so the cast to int64_t loses
  // nothing. For an integer setting 16.0 gives 16, while 2.5, NaN and infinity stay doubles.
  const bool whole = std::isfinite(v) && std::fabs(v) <= 9007199254740992.0 && v == std::floor(v);
  if (p.kind == ParameterKind::Int && whole) return static_cast<int64_t>(v);
  return v;
}

nlohmann::json SettingJson(const Parameter& p) {
  nlohmann::json s;
  s["name"] = p.name;
  s["group"] = p.group;
  s["kind"] = KindName(p.kind);
  s["kind_code"] = static_cast<int>(p.kind);
  s["value"] = TypedValue(p);
  s["text"] = p.to_string();
  if (p.kind == ParameterKind::Int || p.kind == ParameterKind::Float) {
    s["min"] = Bound(p, p.min);
    s["max"] = Bound(p, p.max);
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
    // Null entries are skipped, so the array can be shorter than the mode's list.
    if (p != nullptr) settings.push_back(SettingJson(*p));
  }
  nlohmann::json out;
  out["mode"] = session.Name();
  out["plugin"] = pluginPath;
  out["layout"] = layoutSource;
  out["lights"] = session.LightCount();
  out["settings"] = std::move(settings);
  return out.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace host
