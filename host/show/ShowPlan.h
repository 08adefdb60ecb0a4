// A show as its file describes it: the frame rate, the show clock and a list
// of zones, each with its lights, its look, where its frames go, what it
// plays through the day and when it is lit. ReadShowFile (ShowFile.h) makes
// one from a file and checks every value; the runtime (Show.h) runs it.
//
// Everything here is the file's content after checking, with relative paths
// already resolved against the show file's folder, so two plans compare
// equal exactly when they describe the same show (a reload keeps a zone
// whose plan did not change).
//
// Ownership: plain values. Threads: [thread-safe] (values). Errors: none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace host::show {

// A setting's name and value text, in the order the file gives them.
using SettingList = std::vector<std::pair<std::string, std::string>>;

// What a zone looks like: a plug-in with a preset and settings on top.
struct LookPlan {
  std::string plugin;    // a resolved path, or an installed plug-in's name
  std::string preset;    // a resolved path; empty: none
  SettingList settings;  // applied after the preset, in order
  bool operator==(const LookPlan& o) const {
    return plugin == o.plugin && preset == o.preset && settings == o.settings;
  }
  bool operator!=(const LookPlan& o) const { return !(*this == o); }
};

// The supply of one output: current budget and what the lights draw.
struct PowerPlan {
  double amps = 0;            // the budget; from "amps", or "watts" / "volts"
  double maPerChannel = 20;   // one channel at full (255)
  double maIdle = 0;          // each light, even when dark
  bool operator==(const PowerPlan& o) const {
    return amps == o.amps && maPerChannel == o.maPerChannel && maIdle == o.maIdle;
  }
};

struct OutputPlan {
  enum class Kind { kOpc, kOla };
  Kind kind = Kind::kOpc;
  std::string opc;          // "HOST:PORT[/CHANNEL]" as written (kOpc)
  uint32_t universe = 0;    // first universe (kOla)
  uint16_t olaPort = 9010;  // the daemon's RPC port on 127.0.0.1 (kOla)
  double brightness = 1;
  double gamma = 1;
  std::string order = "RGB";
  std::optional<PowerPlan> power;
  // The one host that sends it, with the lights of its share; empty: every
  // host that renders the zone (a zone split over hosts names one always).
  std::string host;
  bool operator==(const OutputPlan& o) const {
    return kind == o.kind && opc == o.opc && universe == o.universe && olaPort == o.olaPort &&
           brightness == o.brightness && gamma == o.gamma && order == o.order && power == o.power &&
           host == o.host;
  }
};

// The lights of a zone one host renders and sends: `first` to `last` of the
// zone's layout, inclusive, 0-based.
struct HostShare {
  std::string host;
  std::size_t first = 0;
  std::size_t last = 0;
  std::size_t size() const { return last - first + 1; }
  bool operator==(const HostShare& o) const { return host == o.host && first == o.first && last == o.last; }
};

// One look of a playlist, shown for `seconds` after a crossfade of `fade`
// seconds from the entry before it.
struct PlaylistEntry {
  LookPlan look;  // plugin empty in the file: the zone's
  double seconds = 0;
  double fade = 0;
  bool operator==(const PlaylistEntry& o) const {
    return look == o.look && seconds == o.seconds && fade == o.fade;
  }
};

// A daily period, local time: lit from `from` to `to` (which may be past
// midnight) at `brightness`, faded in and out over `fade` seconds at its
// edges.
struct SchedulePeriod {
  int fromMinute = 0;  // minutes after midnight, 0..1439
  int toMinute = 0;
  double brightness = 1;
  double fade = 0;
  bool operator==(const SchedulePeriod& o) const {
    return fromMinute == o.fromMinute && toMinute == o.toMinute && brightness == o.brightness && fade == o.fade;
  }
};

struct ZonePlan {
  std::string name;
  std::string layout;  // a layout description as written; its files are
                       // relative to ShowPlan::folder
  LookPlan look;
  std::vector<OutputPlan> outputs;
  std::vector<PlaylistEntry> playlist;  // empty: the zone's look, always
  std::vector<SchedulePeriod> schedule;  // empty: always on
  // The zone split over hosts, in the file's order; the shares do not
  // overlap and cover every light. Empty: every host renders it whole.
  std::vector<HostShare> hosts;
  bool operator==(const ZonePlan& o) const {
    return name == o.name && layout == o.layout && look == o.look && outputs == o.outputs &&
           playlist == o.playlist && schedule == o.schedule && hosts == o.hosts;
  }
  bool operator!=(const ZonePlan& o) const { return !(*this == o); }
};

// The broker a show is steered through (docs/mqtt.md). The password is
// never in the file: `passwordFile` names the file it is read from.
struct MqttPlan {
  std::string url;      // mqtt://HOST:PORT or mqtts://HOST:PORT
  std::string prefix;   // every topic of the show is under it
  std::string username;      // empty: none
  std::string passwordFile;  // a resolved path; empty: none
  std::string caFile;        // mqtts: a resolved path; empty: the system's
  int64_t marginMs = kDefaultMarginMs;  // how far ahead the leader stamps a change
  static constexpr int64_t kDefaultMarginMs = 250;
  bool operator==(const MqttPlan& o) const {
    return url == o.url && prefix == o.prefix && username == o.username && passwordFile == o.passwordFile &&
           caFile == o.caFile && marginMs == o.marginMs;
  }
  bool operator!=(const MqttPlan& o) const { return !(*this == o); }
};

// Whether a playlist entry runs on the zone's plug-in (it names none, or
// the same): it then starts from the zone's look, its preset and settings,
// and applies its own on top. An entry on another plug-in starts from that
// plug-in's defaults.
inline bool OnZonePlugin(const ZonePlan& zone, const PlaylistEntry& entry) {
  return entry.look.plugin.empty() || entry.look.plugin == zone.look.plugin;
}

struct ShowPlan {
  unsigned fps = 40;
  std::string timezone;  // an IANA name; empty: the machine's
  // The show clock: show time = now - epoch, in milliseconds since the Unix
  // epoch (UTC). The default, 2000-01-01T00:00:00Z, is as good as any other
  // instant that every host agrees on.
  int64_t epochMs = 946684800000;
  // Local time of day at which every mode's elapsed time starts afresh.
  int restartMinute = 12 * 60;
  std::vector<ZonePlan> zones;
  std::optional<MqttPlan> mqtt;
  // The host that stamps changes that come without a show time; empty: the
  // first host a zone's `hosts` names, or this process when none is.
  std::string leader;
  // Named presets (the studio's and MQTT's): a resolved folder; empty: none.
  std::string presets;
  // The studio's access token (its first line): a resolved path; empty: one
  // is made at start when the studio listens beyond loopback.
  std::string studioTokenFile;
  // The studio's TLS certificate and key (resolved paths): both, or neither
  // for plain HTTP.
  std::string studioCertFile;
  std::string studioKeyFile;
  std::string folder;  // the show file's folder, for messages and state
};

}  // namespace host::show
