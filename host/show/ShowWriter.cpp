// A plan written back as a show file. Every value is written, defaults
// included, except what is absent in the plan (no time zone, preset,
// settings, power, playlist or schedule), so the file says in full what the
// show does; the reader takes it back to the same plan.
#include "host/show/ShowFile.h"
#include "host/show/ShowJson.h"
#include "host/show/ShowTimes.h"
#include "host/show/TimeZone.h"

namespace host::show {
namespace {

using detail::Json;

// A resolved path as the file writes it: relative to the folder again when
// it lies inside it (as ParseShow resolved it); plug-in names (which hold
// no '/') and other paths as they are.
std::string Relative(const std::string& folder, const std::string& path) {
  // Without this return the prefix would become "/" and an absolute path would lose its leading
  // slash.
  if (folder.empty()) return path;
  const std::string prefix = folder.back() == '/' ? folder : folder + "/";
  // The prefix ends in a slash so that only whole folder names match: with folder "/a/show",
  // "/a/show/x.json" becomes "x.json" while "/a/show2/x.json" stays as it is.
  return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
}

void WriteLook(const LookPlan& look, const std::string& folder, Json& out) {
  // A playlist entry may have no plug-in of its own; leaving the key out keeps it on the zone's
  // plug-in when the file is read again.
  if (!look.plugin.empty()) out["plugin"] = Relative(folder, look.plugin);
  if (!look.preset.empty()) out["preset"] = Relative(folder, look.preset);
  if (!look.settings.empty()) {
    Json settings = Json::object();
    for (const auto& [name, value] : look.settings) settings[name] = value;
    out["settings"] = std::move(settings);
  }
}

Json WriteOutput(const OutputPlan& output) {
  Json out = Json::object();
  // Only the keys of the output's own kind are written; the other kind's fields in the plan are
  // dropped.
  if (output.kind == OutputPlan::Kind::kOpc) {
    out["opc"] = output.opc;
  } else {
    out["ola"] = output.universe;
    out["ola_port"] = output.olaPort;
  }
  out["brightness"] = output.brightness;
  out["gamma"] = output.gamma;
  out["order"] = output.order;
  if (output.power) {
    // The plan holds the budget in amps only, so one first given as watts and volts comes back as
    // amps: 60 W at 5 V is written as 12.
    out["power"] = Json{{"amps", output.power->amps},
                        {"ma_per_channel", output.power->maPerChannel},
                        {"ma_idle", output.power->maIdle}};
  }
  if (!output.host.empty()) out["host"] = output.host;
  return out;
}

Json WriteZone(const ZonePlan& zone, const std::string& folder) {
  Json out = Json::object();
  out["name"] = zone.name;
  // Written untouched, without Relative, because the plan keeps the layout as the file had it,
  // with its files still relative to the folder.
  out["layout"] = zone.layout;
  WriteLook(zone.look, folder, out);
  if (!zone.hosts.empty()) {
    Json hosts = Json::object();
    for (const HostShare& share : zone.hosts) {
      // Both ends are inclusive and count from 0, so a share of the first 150 lights is "0-149".
      hosts[share.host] = std::to_string(share.first) + "-" + std::to_string(share.last);
    }
    out["hosts"] = std::move(hosts);
  }
  // Unlike the playlist and schedule, this key is written even when the list is empty.
  Json outputs = Json::array();
  for (const OutputPlan& output : zone.outputs) outputs.push_back(WriteOutput(output));
  out["outputs"] = std::move(outputs);
  if (!zone.playlist.empty()) {
    Json playlist = Json::array();
    for (const PlaylistEntry& entry : zone.playlist) {
      Json e = Json::object();
      WriteLook(entry.look, folder, e);
      e["seconds"] = entry.seconds;
      e["fade"] = entry.fade;
      playlist.push_back(std::move(e));
    }
    out["playlist"] = std::move(playlist);
  }
  if (!zone.schedule.empty()) {
    Json schedule = Json::array();
    for (const SchedulePeriod& period : zone.schedule) {
      // Minutes after midnight become clock text again, so 750 is written as 12:30.
      schedule.push_back(Json{{"from", ClockText(period.fromMinute)},
                              {"to", ClockText(period.toMinute)},
                              {"brightness", period.brightness},
                              {"fade", period.fade}});
    }
    out["schedule"] = std::move(schedule);
  }
  return out;
}

}  // namespace

std::string WriteShow(const ShowPlan& plan) {
  Json show = Json::object();
  show["fps"] = plan.fps;
  if (!plan.timezone.empty()) show["timezone"] = plan.timezone;
  show["epoch"] = FormatInstant(plan.epochMs);
  show["restart_at"] = ClockText(plan.restartMinute);
  if (!plan.leader.empty()) show["leader"] = plan.leader;
  if (plan.mqtt) {
    Json mqtt = Json::object();
    mqtt["url"] = plan.mqtt->url;
    mqtt["prefix"] = plan.mqtt->prefix;
    if (!plan.mqtt->username.empty()) mqtt["username"] = plan.mqtt->username;
    // Only the path of the password file is written; the plan does not hold the password itself.
    if (!plan.mqtt->passwordFile.empty()) mqtt["password_file"] = Relative(plan.folder, plan.mqtt->passwordFile);
    if (!plan.mqtt->caFile.empty()) mqtt["ca_file"] = Relative(plan.folder, plan.mqtt->caFile);
    // An exception among the defaults: the margin is written only when it differs from 250 ms, so
    // a file without the key stays without it.
    if (plan.mqtt->marginMs != MqttPlan::kDefaultMarginMs) mqtt["margin_ms"] = plan.mqtt->marginMs;
    show["mqtt"] = std::move(mqtt);
  }
  if (!plan.presets.empty()) show["presets"] = Relative(plan.folder, plan.presets);
  Json studio = Json::object();
  if (!plan.studioTokenFile.empty()) studio["token_file"] = Relative(plan.folder, plan.studioTokenFile);
  // The certificate alone decides for both keys, which relies on the plan's rule that certificate
  // and key are set together or not at all.
  if (!plan.studioCertFile.empty()) {
    studio["tls"] = {{"cert_file", Relative(plan.folder, plan.studioCertFile)},
                     {"key_file", Relative(plan.folder, plan.studioKeyFile)}};
  }
  // With neither a token file nor a certificate the object is still empty, and the section is left
  // out.
  if (!studio.empty()) show["studio"] = std::move(studio);
  Json zones = Json::array();
  for (const ZonePlan& zone : plan.zones) zones.push_back(WriteZone(zone, plan.folder));
  show["zones"] = std::move(zones);
  // Indented by two spaces, with non-ASCII text kept as it is. The replace handler puts U+FFFD in
  // place of invalid UTF-8, where the default handler would throw, so a name with a broken byte is
  // written changed.
  return show.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace host::show
