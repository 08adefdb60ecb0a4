// Reading a show file into a ShowPlan (ShowPlan.h), and writing one back.
// docs/shows.md is the reference of the format; in short:
//
//   {"fps": 40, "timezone": "Europe/Berlin", "epoch": "2026-01-01T00:00:00Z",
//    "restart_at": "12:00", "leader": "stage-left",
//    "mqtt": {"url": "mqtt://broker:1883", "prefix": "modehost/facade"},
//    "presets": "presets/", "studio": {"token_file": "token"},
//    "zones": [{"name": "facade", "layout": "facade.csv", "plugin": "plasma",
//               "preset": "warm.json", "settings": {"Scale": "0.3"},
//               "outputs": [{"opc": "10.0.0.9:7890/1", "gamma": 2.2, "order": "GRB",
//                            "brightness": 0.8, "power": {"amps": 10}},
//                           {"ola": 11, "ola_port": 9010}],
//               (or split over hosts: "hosts": {"stage-left": "0-299", "stage-right": "300-599"},
//                with "host": "stage-left" on each output)
//               "playlist": [{"preset": "warm.json", "seconds": 600, "fade": 5}],
//               "schedule": [{"from": "17:30", "to": "23:00", "fade": 30}]}]}
//
// Every value is checked and every key must be known, at every level (a
// misspelt key is an error, never ignored; so is a key given twice). All
// faults are collected, each naming the zone and the JSON path
// (ShowError.h). Paths of plug-ins and presets are resolved against the
// show file's folder; a plug-in named without a '/' and without ".so" is an
// installed plug-in's name and stays a name. Layout descriptions keep their
// text; their file names are resolved when the layout is read
// (ParseLayout with ShowPlan::folder).
//
// What needs the files themselves (layouts, plug-ins, presets, the time
// zone) is not looked at here: ShowCheck.h loads those.
//
// Ownership: plain values. Threads: [thread-safe] (no state).
// Errors: ShowError with every fault;
// ReadShowFile also for a file that cannot be read or is larger than
// kMaxShowBytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/show/ShowPlan.h"

namespace host::show {

// The bounds of a show file. A real installation is far inside them; a
// file beyond them is a mistake or an attack, refused before it costs
// memory or minutes of checking.
inline constexpr std::size_t kMaxShowBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaxZones = 64;
inline constexpr std::size_t kMaxOutputs = 64;          // per zone
inline constexpr std::size_t kMaxEntries = 256;         // per playlist
inline constexpr std::size_t kMaxPeriods = 48;          // per schedule
inline constexpr std::size_t kMaxSettings = 256;        // per look
inline constexpr std::size_t kMaxZoneNameLength = 64;
inline constexpr std::size_t kMaxHosts = 64;            // per zone
inline constexpr double kMaxEntrySeconds = 366.0 * 86400.0;
inline constexpr uint64_t kMaxMarginMs = 10000;         // mqtt.margin_ms
// A supply's budget and draws are bounded as the power limit bounds them
// (host/send/PowerLimit.h); a supply given in watts at most this many volts.
inline constexpr double kMaxVolts = 1000;
// At most this many faults are listed; the rest are counted.
inline constexpr std::size_t kMaxListedFaults = 100;

// The show in the file at `path`; relative paths from the file's folder.
ShowPlan ReadShowFile(const std::string& path);
// The show in `json`; relative paths from `folder` (empty: the working
// directory). ShowPlan::folder is set to `folder`.
ShowPlan ParseShow(const std::string& json, const std::string& folder);
// The folder of a file path as ReadShowFile takes it: "." for a bare name.
std::string FolderOf(const std::string& path);

// A show file (JSON text) that ParseShow(text, plan.folder) reads back to a
// plan equal to `plan`, for any plan ParseShow made: paths under the folder
// are written relative to it again.
std::string WriteShow(const ShowPlan& plan);

// Whether a plug-in is named as an installed one (no '/', no ".so") rather
// than by its file.
bool IsPluginName(const std::string& plugin);

}  // namespace host::show
