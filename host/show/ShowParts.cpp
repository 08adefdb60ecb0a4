// The parts of a zone as the show file writes them. Corrections and output
// addresses are checked by the send library's own parsers, so a show file
// and `modehost send` refuse the same values with the same words.
#include <algorithm>
#include <optional>
#include <utility>

#include "host/layout/LayoutTypes.h"
#include "host/mqtt/MqttClient.h"
#include "host/send/ColorCorrection.h"
#include "host/send/DmxUniverses.h"
#include "host/send/OpcProtocol.h"
#include "host/session/PluginSearch.h"
#include "host/send/PowerLimit.h"
#include "host/send/SendError.h"
#include "host/show/Schedule.h"
#include "host/show/ShowFile.h"
#include "host/show/ShowReaders.h"
#include "host/show/ShowTimes.h"
#include "host/util/Text.h"

namespace host::show::detail {
namespace {

// "NAME V is out of range: it must be from L to H" (or "above L and at
// most H" when L itself is refused), with an optional tail saying why.
bool InRange(const Place& p, double v, double low, bool lowIncluded, double high, const std::string& tail = "") {
  // One flag picks both the comparison and the wording, so the message cannot contradict the test:
  // with a low of 0 that is excluded, 0 is refused as "above 0 and at most ...", while a value
  // equal to `high` passes.
  const bool ok = (lowIncluded ? v >= low : v > low) && v <= high;
  if (!ok) {
    p.Fail(p.name() + " " + Shortest(v) + " is out of range: it must be " + (lowIncluded ? "from " : "above ") +
           Shortest(low) + (lowIncluded ? " to " : " and at most ") + Shortest(high) + tail);
  }
  return ok;
}

// The member `key` as a number within the bounds; false when absent too.
bool NumberIn(const Json& owner, const Place& p, const char* key, double low, bool lowIncluded, double high,
              double& out, const std::string& tail = "") {
  const Json* value = Place::Find(owner, key);
  double v = 0;
  // The tests run in this order and stop at the first that fails, so a value gets at most one
  // fault. An absent member returns false without a message; a caller that requires it must report
  // Missing itself.
  if (value == nullptr || !p.At(key).Number(*value, v) || !InRange(p.At(key), v, low, lowIncluded, high, tail)) {
    return false;
  }
  // Written after the checks have passed, so a refused or absent value leaves the caller's default
  // standing.
  out = v;
  return true;
}

// A path member, resolved against the folder; false when absent or faulty.
bool ReadPath(const Json& owner, const Place& p, const char* key, const std::string& folder, std::string& out) {
  const Json* value = Place::Find(owner, key);
  std::string text;
  // As in NumberIn, absence is silent and `out` keeps its value on failure, so callers that count
  // false as a fault first test that the member is there.
  if (value == nullptr || !p.At(key).String(*value, text) || !CheckPathText(text, p.At(key))) return false;
  out = Resolve(folder, text);
  return true;
}

// Reads a plug-in given either as a file, which is resolved against the show's folder, or as a
// bare name, which is kept as written for a later search. `needed` decides whether leaving it out
// is a fault. On a fault `out` is left alone.
void ReadPlugin(const Json& owner, const Place& p, const std::string& folder, bool needed, std::string& out) {
  const Place at = p.At("plugin");
  const Json* value = Place::Find(owner, "plugin");
  std::string text;
  if (value == nullptr) {
    if (needed) at.Missing();
    return;
  }
  if (!at.String(*value, text) || !CheckPathText(text, at)) return;
  if (!IsPluginName(text)) {
    out = Resolve(folder, text);
  } else if (IsPluginNameText(text)) {
    out = text;
  } else {
    at.Fail("the plug-in name " + Quoted(text) +
            " must be letters, digits, '-', '_' or '.' (a plug-in file is named with a '/' or \".so\")");
  }
}

// Appends the settings to `out` in the file's order. A faulty setting is reported and skipped
// while the loop goes on, so one reading lists the faults of the whole object. Numbers and flags
// become text: 0.5 is stored as "0.5" and true as "true".
void ReadSettings(const Json& settings, const Place& p, SettingList& out) {
  if (!settings.is_object()) {
    p.Kind("an object of \"NAME\": \"VALUE\"", settings);
    return;
  }
  // Checked before the loop, so an oversized object yields one fault and adds nothing to `out`.
  if (settings.size() > kMaxSettings) {
    p.Fail("settings has " + std::to_string(settings.size()) + " settings, more than the limit of " +
           std::to_string(kMaxSettings));
    return;
  }
  // The loop below cannot notice a repeated name, since the parsed object holds it once.
  p.Repeats(settings);
  for (const auto& [name, value] : settings.items()) {
    const Place at = p.At(name);
    if (name.empty()) {
      at.Fail("a setting's name must not be empty");
    } else if (value.is_string()) {
      out.emplace_back(name, value.get<std::string>());
    } else if (value.is_number() || value.is_boolean()) {
      // As presets take them: the number's or flag's JSON text.
      out.emplace_back(name, value.dump());
    } else {
      at.Fail("setting " + Quoted(name) + " must be a string, a number or true or false, not " + KindOf(value));
    }
  }
}

// A correction, checked as the send library checks it.
bool CorrectionOk(const Place& p, const send::CorrectionSettings& settings) {
  try {
    // Built just for the checks its constructor makes, which throw SendError on a refused value;
    // the object itself is dropped.
    const send::ColorCorrection check(settings);
  } catch (const send::SendError& e) {
    p.Fail(e.what());
    return false;
  }
  return true;
}

// Gamma, brightness and order are read independently: a fault in one is reported at its own path
// and does not stop the others. A refused value leaves that field of `output` as it was.
void ReadCorrections(const Json& value, const Place& p, OutputPlan& output) {
  double v = 0;
  if (const Json* gamma = Place::Find(value, "gamma"); gamma != nullptr && p.At("gamma").Number(*gamma, v)) {
    // Fresh settings with a single value changed, so that a refusal can concern gamma alone and is
    // reported at the right path. Brightness below does the same.
    send::CorrectionSettings s;
    s.gamma = v;
    if (CorrectionOk(p.At("gamma"), s)) output.gamma = v;
  }
  if (const Json* b = Place::Find(value, "brightness"); b != nullptr && p.At("brightness").Number(*b, v)) {
    send::CorrectionSettings s;
    s.brightness = v;
    if (CorrectionOk(p.At("brightness"), s)) output.brightness = v;
  }
  std::string order;
  if (const Json* o = Place::Find(value, "order"); o != nullptr && p.At("order").String(*o, order)) {
    try {
      // What is stored is the library's name for the parsed order, not the text of the file, so
      // later code sees one spelling per order.
      output.order = send::ColorOrderName(send::ParseColorOrder(order));
    } catch (const send::SendError& e) {
      p.At("order").Fail(e.what());
    }
  }
}

// One value of a supply, checked as the power limit checks it (the other
// values left at ones it takes).
bool PowerOk(const Place& p, const send::PowerSettings& settings, const std::string& tail = "") {
  try {
    send::CheckPower(settings);
  } catch (const send::SendError& e) {
    p.Fail(e.what() + tail);
    return false;
  }
  return true;
}

// Reads a supply given either as amps or as watts and volts, which are turned into amps. The
// values gather in a local plan, and `power` is set only if every one was accepted; a partly valid
// supply leaves it unset, with the faults reported.
void ReadPower(const Json& value, const Place& p, std::optional<PowerPlan>& power) {
  if (!p.Keys(value, "power", {"amps", "watts", "volts", "ma_per_channel", "ma_idle"})) return;
  PowerPlan plan;
  const Json* amps = Place::Find(value, "amps");
  const bool watts = Place::Find(value, "watts") != nullptr, volts = Place::Find(value, "volts") != nullptr;
  bool ok = true;
  if (amps != nullptr && (watts || volts)) {
    p.Fail("power is \"amps\", or \"watts\" and \"volts\", not both");
    ok = false;
  } else if (amps != nullptr) {
    // The braces hold the amps, the milliamps per channel and the idle milliamps, in that order.
    // The 20 and 0 are fillers, so a refusal here is about the amps.
    ok = p.At("amps").Number(*amps, plan.amps) && PowerOk(p.At("amps"), {plan.amps, 20, 0});
  } else if (!watts && !volts) {
    p.Fail("power needs \"amps\", or \"watts\" and \"volts\"");
    ok = false;
  } else {
    double w = 0, v = 0;
    // NumberIn says nothing about an absent member, so it is reported here. With "volts" alone,
    // for example, the fault is that "watts" is missing.
    if (!watts) p.At("watts").Missing();
    if (!volts) p.At("volts").Missing();
    // Both results are taken before they are combined; joining the two calls with && would hide a
    // fault in volts behind one in watts.
    const bool wattsOk = NumberIn(value, p, "watts", 0, false, send::kMaxAmps * kMaxVolts, w);
    const bool voltsOk = NumberIn(value, p, "volts", 0, false, kMaxVolts, v);
    ok = wattsOk && voltsOk;
    if (ok) {
      // 60 watts at 5 volts give 12 amps. Volts must be above 0, so the division is defined. The
      // quotient needs its own check, because watts within their bound can still give too many
      // amps when the volts are low.
      plan.amps = w / v;
      ok = PowerOk(p.At("watts"), {plan.amps, 20, 0}, " (watts / volts)");
    }
  }
  if (const Json* ma = Place::Find(value, "ma_per_channel")) {
    // `ok` stands last so that this value is checked, and its fault reported, even when an earlier
    // one has failed. Putting it first would skip the check.
    ok = p.At("ma_per_channel").Number(*ma, plan.maPerChannel) &&
         PowerOk(p.At("ma_per_channel"), {1, plan.maPerChannel, 0}) && ok;
  }
  if (const Json* ma = Place::Find(value, "ma_idle")) {
    ok = p.At("ma_idle").Number(*ma, plan.maIdle) && PowerOk(p.At("ma_idle"), {1, 20, plan.maIdle}) && ok;
  }
  if (ok) power = plan;
}

}  // namespace

std::string Resolve(const std::string& folder, const std::string& path) {
  // An absolute path is returned untouched and an empty one stays empty, rather than turning into
  // the folder itself. Otherwise "looks/a.json" in "/srv/show" becomes "/srv/show/looks/a.json";
  // ".." parts are not simplified.
  if (folder.empty() || path.empty() || path[0] == '/') return path;
  return folder.back() == '/' ? folder + path : folder + "/" + path;
}

bool CheckPathText(const std::string& text, const Place& p) {
  if (text.empty()) {
    p.Fail(p.name() + " must not be empty");
    return false;
  }
  if (text.find('\0') != std::string::npos) {
    p.Fail(p.name() + " must not hold a NUL character");
    return false;
  }
  return true;
}

bool ReadTimeOfDay(const Json& value, const Place& p, int& minute) {
  std::string text;
  if (!p.String(value, text)) return false;
  if (!ParseTimeOfDay(text, minute)) {
    p.Fail(p.name() + " " + Quoted(text) + " is not a time of day: use HH:MM, 00:00 to 23:59");
    return false;
  }
  return true;
}

// Reads what a zone shows: plug-in, preset and settings. The three are read independently, so
// faults in one do not hide those in another. `needsPlugin` is false for playlist entries, which
// may change just the preset or the settings.
void ReadLook(const Json& owner, const Place& p, const std::string& folder, bool needsPlugin, LookPlan& look) {
  ReadPlugin(owner, p, folder, needsPlugin, look.plugin);
  ReadPath(owner, p, "preset", folder, look.preset);
  if (const Json* settings = Place::Find(owner, "settings")) ReadSettings(*settings, p.At("settings"), look.settings);
}

// Fills `output` piece by piece and keeps going after most faults, so the caller may be left with
// a partly filled plan and has to rely on the collected faults. The lookup of "host" comes before
// Keys has confirmed that the value is an object, hence its own is_object test.
void ReadOutput(const Json& value, const Place& p, OutputPlan& output) {
  // The host first, so that an output with another fault is not told to
  // name one as well.
  if (const Json* host = value.is_object() ? Place::Find(value, "host") : nullptr) {
    if (p.At("host").String(*host, output.host)) CheckTopicLevel(output.host, p.At("host"));
  }
  if (!p.Keys(value, "an output", {"opc", "ola", "ola_port", "gamma", "order", "brightness", "power", "host"})) {
    return;
  }
  const Json* opc = Place::Find(value, "opc");
  const Json* ola = Place::Find(value, "ola");
  // Exactly one of the two must be present. Either fault leaves the kind at its default, and
  // reading goes on to the port, corrections and power so that their faults are listed too.
  if (opc != nullptr && ola != nullptr) {
    p.Fail("an output is \"opc\" or \"ola\", not both");
  } else if (opc == nullptr && ola == nullptr) {
    p.Fail("an output needs \"opc\": \"HOST:PORT[/CHANNEL]\" or \"ola\": UNIVERSE");
  } else if (opc != nullptr) {
    output.kind = OutputPlan::Kind::kOpc;
    if (p.At("opc").String(*opc, output.opc)) {
      try {
        // Called for its check alone: the parsed address is discarded and the plan keeps the text.
        send::ParseOpcAddress(output.opc);
      } catch (const send::SendError& e) {
        p.At("opc").Fail(e.what());
      }
    }
  } else {
    output.kind = OutputPlan::Kind::kOla;
    uint64_t universe = 0;
    if (p.At("ola").Whole(*ola, 0, send::kMaxUniverse, universe)) output.universe = static_cast<uint32_t>(universe);
  }
  if (const Json* port = Place::Find(value, "ola_port")) {
    uint64_t number = 0;
    if (ola == nullptr) {
      p.At("ola_port").Fail("\"ola_port\" belongs to an \"ola\" output");
    } else if (p.At("ola_port").Whole(*port, 1, 65535, number)) {
      // The bounds 1 to 65535 just tested make this narrowing lossless.
      output.olaPort = static_cast<uint16_t>(number);
    }
  }
  ReadCorrections(value, p, output);
  if (const Json* power = Place::Find(value, "power")) ReadPower(*power, p.At("power"), output.power);
}

namespace {

// "FIRST-LAST", two light indexes from 0, FIRST at most LAST.
bool ParseShare(const std::string& text, std::size_t& first, std::size_t& last) {
  // The split is at the first dash. "10-20-30" leaves "20-30" as the second index, where the dash
  // is not a digit, and "-5" leaves an empty first index; both are refused.
  const std::size_t dash = text.find('-');
  if (dash == std::string::npos) return false;
  const auto index = [](const std::string& digits, std::size_t& out) {
    // Seven digits reach 9999999 at most, so the sum below cannot overflow before it is compared
    // with kMaxLights.
    if (digits.empty() || digits.size() > 7) return false;
    out = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return false;
      out = out * 10 + static_cast<std::size_t>(c - '0');
    }
    return out < kMaxLights;
  };
  // Both ends are included, so "5-5" is a share of one light. On false, `first` and `last` may
  // already have been written and must not be used.
  return index(text.substr(0, dash), first) && index(text.substr(dash + 1), last) && first <= last;
}

std::string ShareText(const HostShare& share) {
  return std::to_string(share.first) + "-" + std::to_string(share.last);
}

}  // namespace

void ReadHosts(const Json& value, const Place& p, std::vector<HostShare>& hosts) {
  if (!value.is_object()) {
    p.Kind("an object of \"HOST\": \"FIRST-LAST\"", value);
    return;
  }
  // An empty list is what CheckOutputHosts takes for a zone that is not split, so an empty object
  // has to be refused here instead of passing for one.
  if (value.empty()) {
    p.Fail("hosts must name at least one host, e.g. {\"a\": \"0-99\", \"b\": \"100-199\"}");
    return;
  }
  if (value.size() > kMaxHosts) {
    p.Fail("hosts has " + std::to_string(value.size()) + " hosts, more than the limit of " + std::to_string(kMaxHosts));
    return;
  }
  p.Repeats(value);
  for (const auto& [name, range] : value.items()) {
    const Place at = p.At(name);
    HostShare share;
    share.host = name;
    std::string text;
    // A faulty entry is skipped and the next one read. It does not join `hosts`, so later shares
    // are not compared with it.
    if (!CheckTopicLevel(name, at) || !at.String(range, text)) continue;
    if (!ParseShare(text, share.first, share.last)) {
      at.Fail("share " + Quoted(text) + " is not a range of lights: use \"FIRST-LAST\", light indexes from 0 to " +
              std::to_string(kMaxLights - 1) + " with FIRST at most LAST, e.g. \"0-99\"");
      continue;
    }
    bool overlaps = false;
    for (const HostShare& other : hosts) {
      // Two ranges are apart when one ends before the other begins. 0-99 and 100-199 pass, as 99 <
      // 100; 0-99 and 99-150 share light 99, and neither comparison holds.
      if (other.last < share.first || share.last < other.first) continue;
      at.Fail("lights " + ShareText(share) + " overlap lights " + ShareText(other) + " of host " + Quoted(other.host) +
              ": each light is sent by one host");
      overlaps = true;
      break;
    }
    if (!overlaps) hosts.push_back(share);
  }
}

// Compares the outputs with the zone's shares, so it must run after both have been read. `p` has
// to be the place of the outputs array, since the index in the list becomes the index in the
// message's path.
void CheckOutputHosts(const Place& p, const std::vector<HostShare>& hosts, const std::vector<OutputPlan>& outputs) {
  if (hosts.empty()) return;
  std::string names;
  for (const HostShare& share : hosts) names += (names.empty() ? "" : ", ") + Quoted(share.host);
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const Place at = p.At(i, "an output");
    const std::string& host = outputs[i].host;
    if (host.empty()) {
      at.Fail("an output of a zone split over hosts needs \"host\": the host that sends it (one of " + names + ")");
    } else if (std::none_of(hosts.begin(), hosts.end(), [&](const HostShare& s) { return s.host == host; })) {
      at.At("host").Fail("host " + Quoted(host) + " has no share of the zone (its hosts are " + names + ")");
    }
  }
}

// A host's name becomes one level of its status topic, so a '/' would add a level and '+' or '#'
// would act as wildcards. MQTT also forbids NUL in its strings.
bool CheckTopicLevel(const std::string& name, const Place& p) {
  if (!name.empty() && name.find_first_of("/+#") == std::string::npos && name.find('\0') == std::string::npos) {
    return true;
  }
  p.Fail(p.name() + " " + Quoted(name) + " cannot be an MQTT topic level (empty, or with / + or #)");
  return false;
}

// Collects the broker's settings in a local plan and hands it over only when no fault was found,
// so `out` is not set to a half-read plan. Checks continue after a fault, to report as many as
// possible in one reading.
void ReadMqtt(const Json& value, const Place& p, const std::string& folder, std::optional<MqttPlan>& out) {
  if (!p.Keys(value, "mqtt", {"url", "prefix", "username", "password_file", "ca_file", "margin_ms"})) return;
  MqttPlan plan;
  bool ok = true;
  bool tls = false, parsed = false;
  if (const Json* url = Place::Find(value, "url")) {
    try {
      if (p.At("url").String(*url, plan.url)) {
        tls = mqtt::ParseMqttUrl(plan.url).tls;
        parsed = true;
      }
    } catch (const mqtt::MqttError& e) {
      p.At("url").Fail(e.what());
    }
    // `parsed` stays false both when the value is not a string and when the URL is refused; either
    // way the fault has been reported by then.
    ok = parsed && ok;
  } else {
    p.At("url").Missing();
    ok = false;
  }
  if (const Json* prefix = Place::Find(value, "prefix")) {
    const Place at = p.At("prefix");
    // Unlike a host's name, the prefix may span several levels, so '/' is allowed here.
    if (at.String(*prefix, plan.prefix) && (plan.prefix.empty() || plan.prefix.find_first_of("+#") != std::string::npos ||
                                            plan.prefix.find('\0') != std::string::npos)) {
      at.Fail("prefix " + Quoted(plan.prefix) + " must be a topic without + or #, e.g. \"modehost/facade\"");
      ok = false;
    }
  } else {
    p.At("prefix").Missing();
    ok = false;
  }
  if (const Json* user = Place::Find(value, "username")) ok = p.At("username").String(*user, plan.username) && ok;
  // ReadPath returns false for an absent member too; without this test, leaving out the optional
  // password file would fail the whole plan.
  if (Place::Find(value, "password_file") != nullptr) {
    ok = ReadPath(value, p, "password_file", folder, plan.passwordFile) && ok;
  }
  if (Place::Find(value, "ca_file") != nullptr) {
    ok = ReadPath(value, p, "ca_file", folder, plan.caFile) && ok;
    // Judged only when the URL was understood. Otherwise `tls` is merely its initial false, and a
    // bad URL would bring a misleading second fault.
    if (parsed && !tls) {
      p.At("ca_file").Fail("\"ca_file\" belongs to an mqtts:// broker");
      ok = false;
    }
  }
  if (const Json* margin = Place::Find(value, "margin_ms")) {
    uint64_t ms = 0;
    ok = p.At("margin_ms").Whole(*margin, 0, kMaxMarginMs, ms) && ok;
    plan.marginMs = static_cast<int64_t>(ms);
  }
  if (ok) out = plan;
}

// The token file and the TLS pair are independent: a fault in one does not undo the other.
// Certificate and key go into the plan together or not at all.
void ReadStudio(const Json& value, const Place& p, const std::string& folder, ShowPlan& plan) {
  if (!p.Keys(value, "studio", {"token_file", "tls"})) return;
  if (Place::Find(value, "token_file") != nullptr) ReadPath(value, p, "token_file", folder, plan.studioTokenFile);
  const Json* tls = Place::Find(value, "tls");
  if (tls == nullptr) return;
  const Place at = p.At("tls");
  if (!at.Keys(*tls, "tls", {"cert_file", "key_file"})) return;
  std::string cert, key;
  bool ok = true;
  for (const auto& [name, out] : {std::pair<const char*, std::string*>{"cert_file", &cert}, {"key_file", &key}}) {
    if (Place::Find(*tls, name) == nullptr) {
      at.At(name).Missing();
      ok = false;
    } else {
      ok = ReadPath(*tls, at, name, folder, *out) && ok;
    }
  }
  if (ok) {
    plan.studioCertFile = cert;
    plan.studioKeyFile = key;
  }
}

// Reads one playlist entry. Seconds are required and fade is optional; the fade's limit depends on
// the seconds, so they must be read in that order.
void ReadEntry(const Json& value, const Place& p, const std::string& folder, PlaylistEntry& entry) {
  if (!p.Keys(value, "a playlist entry", {"plugin", "preset", "settings", "seconds", "fade"})) return;
  if (Place::Find(value, "plugin") == nullptr && Place::Find(value, "preset") == nullptr &&
      Place::Find(value, "settings") == nullptr) {
    p.Fail("an entry needs \"preset\", \"settings\" or \"plugin\"");
  }
  ReadLook(value, p, folder, false, entry.look);
  const bool seconds = NumberIn(value, p, "seconds", 0, false, kMaxEntrySeconds, entry.seconds, " (366 days)");
  if (Place::Find(value, "seconds") == nullptr) p.At("seconds").Missing();
  if (Place::Find(value, "fade") != nullptr) {
    // With 30 seconds, a fade of 45 is refused as outside 0 to 30. If the seconds were faulty or
    // absent, the general limit applies instead, so the fade is not measured against a value the
    // file did not validly give.
    NumberIn(value, p, "fade", 0, true, seconds ? entry.seconds : kMaxEntrySeconds, entry.fade,
             seconds ? " (the entry's seconds)" : "");
  }
}

void ReadPeriod(const Json& value, const Place& p, SchedulePeriod& period) {
  // A time that is missing or not a time of day stays -1, which the
  // schedule's own check below knows is no time.
  period.fromMinute = period.toMinute = -1;
  if (!p.Keys(value, "a schedule period", {"from", "to", "brightness", "fade"})) return;
  // Both times take the same path, and a failed reading puts -1 back whatever the parser left in
  // the minute.
  for (const auto& [key, minute] : {std::make_pair("from", &period.fromMinute), std::make_pair("to", &period.toMinute)}) {
    const Json* time = Place::Find(value, key);
    if (time == nullptr) {
      p.At(key).Missing();
    } else if (!ReadTimeOfDay(*time, p.At(key), *minute)) {
      *minute = -1;
    }
  }
  // Only that it is a finite number is checked here; judging the period's values is left to
  // CheckSchedule, which CheckPeriods calls on the full list.
  if (const Json* b = Place::Find(value, "brightness")) p.At("brightness").Number(*b, period.brightness);
  if (const Json* fade = Place::Find(value, "fade")) p.At("fade").Number(*fade, period.fade);
}

// Turns the schedule's problems into faults at the right path. `periods` must be in the file's
// order with none left out, since a problem's index picks both the period and its place in the
// document. A problem without a key is reported on the period as a whole.
void CheckPeriods(const Place& p, const std::vector<SchedulePeriod>& periods) {
  for (const ScheduleProblem& problem : CheckSchedule(periods)) {
    const SchedulePeriod& period = periods[problem.period];
    // A time ReadPeriod found faulty is not told again.
    if ((problem.key == "from" && period.fromMinute < 0) || (problem.key == "to" && period.toMinute < 0)) continue;
    const Place at = p.At(problem.period, "a schedule period");
    (problem.key.empty() ? at : at.At(problem.key)).Fail(problem.message);
  }
}

}  // namespace host::show::detail
