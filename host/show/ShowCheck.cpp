/*
 * Checks a show by trying it out rather than only reading it, and collects faults instead of
 * stopping at the first. For each zone it parses the layout, loads the plug-in, makes a real mode
 * session and applies the look to it, repeats this for the playlist entries, then checks the host
 * shares and outputs. Steps that need a failed earlier result are skipped, so one cause does not
 * set off a string of follow-on faults. Loaded plug-ins, their faults and the ranges claimed by
 * outputs are kept across zones, which is how overlaps between zones are found. The zone summaries
 * are returned only when there is no fault at all.
 */
#include "host/show/ShowCheck.h"

#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <stdexcept>

#include "host/layout/Layout.h"
#include "host/send/DmxUniverses.h"
#include "host/send/OpcProtocol.h"
#include "host/send/PowerLimit.h"
#include "host/send/SendError.h"
#include "host/serve/TlsFiles.h"
#include "host/session/PluginSearch.h"
#include "host/session/Preset.h"
#include "host/session/Settings.h"
#include "host/show/ShowError.h"
#include "host/show/ShowFile.h"
#include "host/show/ShowJson.h"
#include "host/show/TimeZone.h"
#include "host/util/Text.h"

namespace host::show {
namespace {

using detail::Element;
using detail::Member;
using detail::Quoted;
using text::Counted;

// A run of universes or channels one output sends to, to tell two outputs
// that would overwrite each other's lights.
struct Use {
  std::string target;  // "ola:PORT" or "opc:HOST:PORT"
  // Both ends belong to the range; the overlap test in CheckOutput counts on that.
  uint64_t first = 0, last = 0;
  std::string owner;   // zone "facade" (zones[0].outputs[1])
};

// Gives "universe 3" for 3 and 3, and "universes 3 to 5" for 3 and 5.
std::string Span(const char* noun, uint64_t first, uint64_t last) {
  return first == last ? std::string(noun) + " " + std::to_string(first)
                       : std::string(noun) + "s " + std::to_string(first) + " to " + std::to_string(last);
}

// "15 min", "1 h 30 min", "2.5 s".
std::string Duration(double seconds) {
  // The casts cut off the fraction, which passes to the next smaller unit: 3725.5 gives 1 hour,
  // then 125.5 s left gives 2 minutes, and 5.5 s remain, so the text is "1 h 2 min 5.5 s".
  const auto hours = static_cast<uint64_t>(seconds / 3600);
  const auto minutes = static_cast<uint64_t>((seconds - static_cast<double>(hours) * 3600) / 60);
  const double rest = seconds - static_cast<double>(hours) * 3600 - static_cast<double>(minutes) * 60;
  std::string text;
  if (hours > 0) text += std::to_string(hours) + " h";
  if (minutes > 0) text += (text.empty() ? "" : " ") + std::to_string(minutes) + " min";
  // Zero seconds are left out after hours or minutes, but a duration of 0 still has to say
  // something and becomes "0 s".
  if (rest > 0 || text.empty()) text += (text.empty() ? "" : " ") + detail::Shortest(rest) + " s";
  return text;
}

// Keeps what follows the last slash, so "modes/wave.so" is shown as "wave.so"; a name without a
// slash stays whole.
std::string PluginLabel(const std::string& plugin) {
  const std::size_t slash = plugin.rfind('/');
  return slash == std::string::npos ? plugin : plugin.substr(slash + 1);
}

// What a mode threw, as one line: a plug-in may throw anything.
template <typename Step>
bool Try(Step step, std::string& message) {
  // message is written only on failure, so callers may read it only after a false result.
  try {
    step();
    return true;
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "the mode threw an exception that is not a std::exception";
  }
  return false;
}

// Good for one Run, which moves the faults and summaries out. It holds references to the plan and
// the options, so both must outlive it.
class Checker {
 public:
  Checker(const ShowPlan& plan, const CheckOptions& options) : plan_(plan), options_(options) {}

  CheckReport Run() {
    // An empty time zone is not looked up here. For a given one only the exception matters; the
    // loaded zone is dropped.
    if (!plan_.timezone.empty()) {
      try {
        TimeZone::Load(plan_.timezone);
      } catch (const std::invalid_argument& e) {
        faults_.Add("", "timezone", e.what());
      }
    }
    if (!plan_.studioCertFile.empty()) {
      // The certificate and key are checked as a pair, and the fault itself says which of the two
      // settings it belongs to.
      if (const auto fault = serve::CheckTlsFiles({plan_.studioCertFile, plan_.studioKeyFile})) {
        faults_.Add("", fault->inKey ? "studio.tls.key_file" : "studio.tls.cert_file", fault->text);
      }
    }
    for (std::size_t i = 0; i < plan_.zones.size(); ++i) CheckZone(i);
    CheckReport report;
    report.faults = faults_.Take();
    if (report.faults.empty()) report.zones = std::move(summaries_);
    return report;
  }

 private:
  void Fail(const ZonePlan& zone, const std::string& path, const std::string& text) {
    faults_.Add(zone.name, path, text);
  }

  // The plug-in, loaded once for the whole show; null after a fault, which
  // is reported at every place that names it.
  Plugin* Load(const ZonePlan& zone, const std::string& plugin, const std::string& path) {
    // Successes and failures are both remembered by name, so a plug-in that will not load is tried
    // once and its stored message repeated. The returned pointer belongs to plugins_, which drops
    // no entry during the run, so it holds across zones.
    if (const auto it = plugins_.find(plugin); it != plugins_.end()) return it->second.get();
    if (const auto it = pluginFaults_.find(plugin); it != pluginFaults_.end()) {
      Fail(zone, path, it->second);
      return nullptr;
    }
    try {
      // A name is looked up as modehost's plug-in argument is.
      auto opened =
          options_.openPlugin ? options_.openPlugin(plugin) : std::make_unique<Plugin>(LocatePlugin(plugin));
      return (plugins_[plugin] = std::move(opened)).get();
    } catch (const std::exception& e) {
      pluginFaults_[plugin] = e.what();
      Fail(zone, path, e.what());
      return nullptr;
    }
  }

  // The look's preset, then its settings in order, each fault at its own
  // place; past a fault the rest is still tried, to list every fault.
  void Apply(ModeSession& session, const ZonePlan& zone, const std::string& path, const LookPlan& look,
             bool report) {
    std::string message;
    // Try stands before report in the condition on purpose: the step must run even when its fault
    // is not to be listed, because later settings build on the state it leaves.
    if (!look.preset.empty() && !Try([&] { ApplyPreset(session, ReadPresetFile(look.preset)); }, message) &&
        report) {
      Fail(zone, Member(path, "preset"), message);
    }
    // Settings come after the preset so that they win where both set the same thing.
    for (const auto& setting : look.settings) {
      if (!Try([&] { ApplySetting(session, setting.first, setting.second); }, message) && report) {
        Fail(zone, Member(Member(path, "settings"), setting.first), message);
      }
    }
  }

  // A mode made for the zone's look, or for one entry's. False when the
  // mode could not be created.
  bool CheckInstance(const Plugin& plugin, const Layout& layout, const ZonePlan& zone, const std::string& zonePath,
                     const PlaylistEntry* entry, const std::string& entryPath) {
    // The session lasts only for this call, so it is gone before plugins_ releases the plug-in it
    // was made from.
    std::unique_ptr<ModeSession> session;
    // An entry on the zone's own plug-in is tried on top of the zone's look; an entry with another
    // plug-in starts from a bare session. This also decides whether a creation fault is placed at
    // the zone or at the entry.
    const bool onZone = entry == nullptr || OnZonePlugin(zone, *entry);
    const std::string pluginPath = Member(onZone ? zonePath : entryPath, "plugin");
    std::string message;
    if (!Try([&] { session = std::make_unique<ModeSession>(plugin.factory(), layout); }, message)) {
      Fail(zone, pluginPath, "CreateMode failed: " + message);
      return false;
    }
    // The zone's own faults are listed with the zone's look, once.
    if (onZone) Apply(*session, zone, zonePath, zone.look, entry == nullptr);
    // The result says only that a mode could be created; faults in presets or settings are listed
    // but do not make it false.
    if (entry != nullptr) Apply(*session, zone, entryPath, entry->look, true);
    return true;
  }

  void CheckOutput(const ZonePlan& zone, const std::string& path, const OutputPlan& output, std::size_t lights) {
    Use use;
    use.owner = (zone.name.empty() ? "" : "zone " + Quoted(zone.name) + " ") + "(" + path + ")";
    const char* noun = output.kind == OutputPlan::Kind::kOla ? "universe" : "channel";
    const std::string at = Member(path, output.kind == OutputPlan::Kind::kOla ? "ola" : "opc");
    try {
      if (output.kind == OutputPlan::Kind::kOla) {
        const auto spans = send::PlanUniverses(output.universe, lights);
        // The port is part of the target, so equal universe numbers sent to different ports do not
        // clash.
        use.target = "ola:" + std::to_string(output.olaPort);
        use.first = spans.front().universe;
        use.last = spans.back().universe;
      } else {
        const send::OpcAddress address = send::ParseOpcAddress(output.opc);
        const auto blocks = send::PlanOpcMessages(lights, address.channel);
        use.target = "opc:" + address.host + ":" + std::to_string(address.port);
        use.first = blocks.front().channel;
        use.last = blocks.back().channel;
      }
    } catch (const send::SendError& e) {
      // Without a valid plan there is no range to compare, so the power and overlap checks are
      // left out too.
      Fail(zone, at, e.what());
      return;
    }
    // A supply too small for the lights even when dark would only ever send black.
    if (output.power) {
      const send::PowerLimit limit({output.power->amps, output.power->maPerChannel, output.power->maIdle}, lights);
      if (!limit.warning().empty()) Fail(zone, Member(path, "power"), limit.warning());
    }
    // Two ranges clash unless one ends before the other begins: 1 to 3 clashes with 3 to 4 but not
    // with 4 to 5. The first clash ends the check and this range is not recorded, so later outputs
    // are compared only with ranges that were accepted.
    for (const Use& other : uses_) {
      if (other.target != use.target || other.last < use.first || use.last < other.first) continue;
      Fail(zone, at, Span(noun, use.first, use.last) + " overlap" + (use.first == use.last ? "s " : " ") +
                         Span(noun, other.first, other.last) + " of " + other.owner);
      return;
    }
    uses_.push_back(use);
  }

  // The shares of a split zone within its lights and covering them all: a
  // light in no share would never be sent. False when they do not.
  bool CheckShares(const ZonePlan& zone, const std::string& path, std::size_t lights) {
    // A zone without hosts is not split, so there is nothing to cover.
    if (zone.hosts.empty()) return true;
    bool ok = true;
    std::vector<const HostShare*> order;
    for (const HostShare& share : zone.hosts) {
      // last is part of the share, so with 100 lights the highest allowed value is 99. All such
      // shares are listed before giving up, and gaps are sought only once every share fits.
      if (share.last >= lights) {
        // The valid range is left out for a zone without lights, where lights - 1 would wrap
        // around to a huge number.
        Fail(zone, Member(path, share.host),
             "lights " + Range(share.first, share.last) + " go past the zone's " + Counted(lights, "light") +
                 (lights > 0 ? " (0-" + std::to_string(lights - 1) + ")" : ""));
        ok = false;
      }
      order.push_back(&share);
    }
    if (!ok) return false;
    std::sort(order.begin(), order.end(), [](const HostShare* a, const HostShare* b) { return a->first < b->first; });
    std::string gaps;
    // The first light not yet covered. With 100 lights and shares 0-39 and 60-89 it goes from 0 to
    // 40, notes 40-59, moves on to 90, and the test after the loop adds 90-99.
    std::size_t next = 0;
    for (const HostShare* share : order) {
      if (share->first > next) gaps += (gaps.empty() ? "" : ", ") + Range(next, share->first - 1);
      next = share->last + 1;
    }
    if (next < lights) gaps += (gaps.empty() ? "" : ", ") + Range(next, lights - 1);
    if (gaps.empty()) return true;
    Fail(zone, path, "lights " + gaps + " are in no host's share: every light of a split zone is sent by one host");
    return false;
  }

  static std::string Range(std::size_t first, std::size_t last) {
    return std::to_string(first) + "-" + std::to_string(last);
  }

  void CheckZone(std::size_t index) {
    const ZonePlan& zone = plan_.zones[index];
    const std::string path = Element("zones", index);
    // Stays empty when parsing fails. The plug-in is still loaded after that, so its fault appears
    // in the same report.
    std::optional<Layout> layout;
    try {
      layout = ParseLayout(zone.layout, options_.stop, plan_.folder);
    } catch (const LayoutError& e) {
      Fail(zone, Member(path, "layout"), e.what());
    }
    Plugin* plugin = Load(zone, zone.look.plugin, Member(path, "plugin"));
    const bool created = layout && plugin != nullptr && CheckInstance(*plugin, *layout, zone, path, nullptr, "");
    for (std::size_t j = 0; j < zone.playlist.size(); ++j) {
      const PlaylistEntry& entry = zone.playlist[j];
      const std::string entryPath = Element(Member(path, "playlist"), j);
      // An entry on the zone's plug-in is not tried where the zone's own mode could not be made.
      Plugin* entryPlugin = OnZonePlugin(zone, entry) ? (created ? plugin : nullptr)
                                                      : Load(zone, entry.look.plugin, Member(entryPath, "plugin"));
      if (layout && entryPlugin != nullptr) CheckInstance(*entryPlugin, *layout, zone, path, &entry, entryPath);
    }
    // Outputs wait for valid shares because a share's size decides how many lights its output is
    // checked for.
    if (layout && CheckShares(zone, Member(path, "hosts"), layout->points.size())) {
      for (std::size_t k = 0; k < zone.outputs.size(); ++k) {
        const OutputPlan& output = zone.outputs[k];
        // An output carries the whole zone unless its host has a share: in a zone of 100 lights,
        // the output of a host with 40 of them is checked for 40.
        std::size_t lights = layout->points.size();
        for (const HostShare& share : zone.hosts) {
          if (share.host == output.host) lights = share.size();
        }
        CheckOutput(zone, Element(Member(path, "outputs"), k), output, lights);
      }
    }
    // Built even after a fault, with 0 lights if the layout failed; Run then throws the lines
    // away.
    std::string line = zone.name + ": " + Counted(layout ? layout->points.size() : 0, "light") + ", " +
                       PluginLabel(zone.look.plugin) + ", " +
                       (zone.outputs.empty() ? "no outputs" : Counted(zone.outputs.size(), "output"));
    if (!zone.playlist.empty()) {
      double seconds = 0;
      for (const PlaylistEntry& entry : zone.playlist) seconds += entry.seconds;
      line += ", playlist of " + (zone.playlist.size() == 1 ? std::string("1 entry")
                                                            : std::to_string(zone.playlist.size()) + " entries") +
              " (" + Duration(seconds) + ")";
    }
    if (!zone.schedule.empty()) line += ", schedule of " + Counted(zone.schedule.size(), "period");
    if (!zone.hosts.empty()) line += ", split over " + Counted(zone.hosts.size(), "host");
    summaries_.push_back(line);
  }

  const ShowPlan& plan_;
  const CheckOptions& options_;
  detail::Faults faults_;
  std::map<std::string, std::unique_ptr<Plugin>> plugins_;
  std::map<std::string, std::string> pluginFaults_;
  std::vector<Use> uses_;
  std::vector<std::string> summaries_;
};

}  // namespace

CheckReport CheckShow(const ShowPlan& plan, const CheckOptions& options) { return Checker(plan, options).Run(); }

CheckReport CheckShowFile(const std::string& path, const CheckOptions& options) {
  ShowPlan plan;
  try {
    plan = ReadShowFile(path);
  } catch (const ShowError& e) {
    // A file that cannot be read as a show has no zones to try, so its errors make up the whole
    // report.
    CheckReport report;
    report.faults = e.errors();
    return report;
  }
  return CheckShow(plan, options);
}

}  // namespace host::show
