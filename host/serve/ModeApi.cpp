/*
 * Turns requests about the mode into a status and a JSON body. The reading calls answer directly;
 * the changing ones pass a lambda to Changed, which runs it, maps exceptions to a status and adds
 * the info document. The object keeps just two strings for that document, and the session comes in
 * with each call. LayoutJson stands apart and builds its text from the layout's points.
 */
#include "host/serve/ModeApi.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <nlohmann/json.hpp>

#include "host/session/ModeJson.h"
#include "host/session/Preset.h"
#include "host/session/Settings.h"

namespace host::serve {
namespace {

// Invalid UTF-8 is replaced rather than thrown on, so an error text with stray bytes still makes a
// reply.
std::string Dump(const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

// A coordinate as the shortest text that reads back to the same double
// (whole millimetres, the common case, without an exponent).
std::string Number(double v) {
  char buffer[32];
  // Without this branch 1500 would come out as "1.5e+03", the first %g text that reads back equal.
  if (v == std::floor(v) && std::fabs(v) < 1e15) {
    std::snprintf(buffer, sizeof buffer, "%.0f", v);
    return buffer;
  }
  // 0.1 stops at one digit; 17 significant digits are enough for any finite double, so the loop
  // needs no more.
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, v);
    if (std::strtod(buffer, nullptr) == v) break;
  }
  return buffer;
}

}  // namespace

std::string ErrorJson(const std::string& text) { return Dump(nlohmann::json{{"error", text}}); }

ModeApi::ModeApi(std::string pluginPath, std::string layoutSource)
    : pluginPath_(std::move(pluginPath)), layoutSource_(std::move(layoutSource)) {}

std::string ModeApi::Info(ModeSession& session) const { return ModeJson(session, pluginPath_, layoutSource_, -1); }

template <typename Change>
ApiReply ModeApi::Changed(ModeSession& session, uint64_t nextFrame, Change change) const {
  ApiReply reply;
  std::string error;
  try {
    change();
  } catch (const SettingError& e) {
    reply.status = 400;
    error = e.what();
  } catch (const std::exception& e) {
    reply.status = 500;
    error = e.what();
  }
  // The info is read after the change, and after a failed one too, so the client sees the settings
  // as they now stand. If reading it throws, the reply becomes a 500 with the error alone.
  try {
    const std::string head = reply.status == 200 ? "{\"next_frame\":" + std::to_string(nextFrame)
                                                 : "{\"error\":" + Dump(error);
    reply.body = head + ",\"info\":" + Info(session) + "}";
  } catch (const std::exception& e) {
    reply.status = 500;
    reply.body = ErrorJson(e.what());
  }
  return reply;
}

ApiReply ModeApi::Mode(ModeSession& session) const {
  try {
    return {200, Info(session)};
  } catch (const std::exception& e) {
    return {500, ErrorJson(e.what())};
  }
}

ApiReply ModeApi::Settings(ModeSession& session, const std::string& body, uint64_t nextFrame) const {
  // With exceptions off, malformed text gives a discarded value. The ordered type keeps the
  // members as sent, where plain json would sort them by name and so change the order in which
  // settings apply.
  const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    return {400, ErrorJson("the body must be a JSON object {\"NAME\": \"VALUE\", ...}")};
  }
  return Changed(session, nextFrame, [&] {
    // Whole or not at all, as a preset: a refused value puts back the
    // settings as they were before the batch.
    const std::string before = SavePreset(session);
    try {
      for (const auto& [name, value] : doc.items()) {
        if (value.is_string()) {
          ApplySetting(session, name, value.get<std::string>());
        } else if (value.is_number() || value.is_boolean()) {
          // The JSON text of the value serves as the setting's text: true becomes "true", 2.5
          // becomes "2.5".
          ApplySetting(session, name, value.dump());
        } else {
          // Thrown inside the try, so a null, array or object also undoes the settings applied
          // before it.
          throw SettingError("setting \"" + name + "\": the value must be a string, number or flag");
        }
      }
    } catch (const SettingError&) {
      // The host:: is needed, as the plain name would find the member ApplyPreset. The rethrow
      // lets Changed answer 400.
      host::ApplyPreset(session, before);
      throw;
    }
  });
}

ApiReply ModeApi::Run(ModeSession& session, const std::string& name, uint64_t nextFrame) const {
  return Changed(session, nextFrame, [&] { RunCommand(session, name); });
}

ApiReply ModeApi::Preset(ModeSession& session) const {
  try {
    return {200, SavePreset(session)};
  } catch (const std::exception& e) {
    return {500, ErrorJson(e.what())};
  }
}

ApiReply ModeApi::ApplyPreset(ModeSession& session, const std::string& body, uint64_t nextFrame) const {
  return Changed(session, nextFrame, [&] { host::ApplyPreset(session, body); });
}

std::string LayoutJson(const Layout& layout) {
  std::string out = "{\"source\":" + Dump(layout.source) + ",\"lights\":" + std::to_string(layout.points.size()) +
                    ",\"positions\":[";
  XYZ_t lo{0, 0, 0}, hi{0, 0, 0};
  for (std::size_t i = 0; i < layout.points.size(); ++i) {
    const XYZ_t& p = layout.points[i];
    // The box starts at the first point, not at the origin: x from 100 to 200 gives a minimum of
    // 100, not 0. An empty layout keeps zeros for both corners.
    if (i == 0) lo = hi = p;
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    out += (i ? "," : "") + Number(p.x) + "," + Number(p.y) + "," + Number(p.z);
  }
  out += "],\"min\":[" + Number(lo.x) + "," + Number(lo.y) + "," + Number(lo.z) + "],\"max\":[" + Number(hi.x) +
         "," + Number(hi.y) + "," + Number(hi.z) + "]}";
  return out;
}

}  // namespace host::serve
