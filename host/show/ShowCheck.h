// `modehost show --check`: everything a show needs, loaded without sending
// a frame. Each zone's layout is read (file names from the show's folder),
// its plug-in loaded, a real instance of the mode created for the zone's
// look and one for each playlist entry with the preset and settings
// applied as the show applies them (an entry on the zone's plug-in on top
// of the zone's look: OnZonePlugin in ShowPlan.h), and its outputs planned
// for the zone's lights (OLA universes, Open Pixel Control channels, the
// power limit; nothing connects). Refused besides: two outputs that would
// send to the same universes or the same controller channel, in one zone
// or in two; a power budget below what the lights draw when dark; a time
// zone the machine does not know (TimeZone.h); the studio's TLS
// certificate and key, when the show names them, that cannot be read or do
// not belong together (host/serve/TlsFiles.h).
//
// Faults are listed in the form and order of ShowError.h, one line each
// naming the zone and the JSON path, e.g.
//   zone "facade" (zones[0].settings.Scale): setting "Scale" (real, 0.01 to 1): 2 is out of range
//
// Ownership: the report is a plain value; every mode and plug-in the check
// made is gone when it returns.
// Threads: [main-thread] (modes are created and set up on the caller's
// thread). Errors: none thrown for a faulty show (the report lists its
// faults) but Interrupted (host/util/Interrupted.h) once *stop is set
// while a layout is read, and std::bad_alloc.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/session/Plugin.h"
#include "host/show/ShowPlan.h"

namespace host::show {

struct CheckOptions {
  const std::atomic<bool>* stop = nullptr;
  // How a plug-in the show names (a path, or an installed one's name) is
  // opened; empty: host::Plugin's constructor.
  std::function<std::unique_ptr<Plugin>(const std::string&)> openPlugin;
};

struct CheckReport {
  std::vector<std::string> faults;
  // One line per zone, for a show without faults, e.g.
  // "facade: 600 lights, plasma.so, 2 outputs, playlist of 2 entries (15 min), schedule of 2 periods"
  std::vector<std::string> zones;
  bool ok() const { return faults.empty(); }
};

CheckReport CheckShow(const ShowPlan& plan, const CheckOptions& options = {});
// Reads the file first (ShowFile.h); its faults, if any, are the report.
CheckReport CheckShowFile(const std::string& path, const CheckOptions& options = {});

}  // namespace host::show
