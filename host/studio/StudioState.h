// What was set live on a show's zones, kept in a state file next to the
// show so that a restart comes back with it: each zone's state in the one
// written form of zone states (ZoneChangeJson.h), as MQTT retains it:
//
//   {"zones": {"NAME": {"on": true, "brightness": 0.5, "settings": {...},
//                       "preset": NAME_OR_DOCUMENT, "entry": 1,
//                       "entry_at": MS, "paused": true, "paused_at": MS,
//                       "shift_ms": MS, "at": MS}, ...}}
//
// StateJson reads the zones (on the frame loop); RestoreChanges turns a
// file's content back into each zone's state, taken whole before the
// show's first frame (a zone the show no longer has is refused when
// applied, and logged). StateWriter writes on a thread of its own, so the
// frame loop never waits for the disk: only the newest state waits, and
// each write is atomic and synced (AtomicFile), so a crash or SIGKILL
// leaves the old state or the new one, never a torn file.
//
// Ownership: StateWriter owns its thread; it writes what is still waiting
// when destroyed.
// Threads: StateJson [main-thread] (the frame loop's); RestoreChanges
// [thread-safe]; StateWriter::Offer [thread-safe], one mutex guarding the
// waiting text.
// Errors: RestoreChanges throws std::invalid_argument "state file: ..."
// for a document that is not a state (with the JSON path of the fault); StateWriter reports a failed write
// to its log and tries again with the next state.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/show/Show.h"

namespace host::studio {

std::string StateJson(const show::Show& show);
// Each zone's state as a whole change; named presets from `presetsFolder`.
std::vector<show::PostedChange> RestoreChanges(const std::string& document, const std::string& presetsFolder);
// Restore on start: the state file's zones posted to `inbox`, each one the
// show refuses logged as it is refused, a file that is not a state logged
// with nothing posted (the show starts as its file says). No file: nothing.
void RestoreState(const std::string& path, const std::string& presetsFolder, show::ShowInbox& inbox,
                  const std::function<void(const std::string&)>& log);

class StateWriter {
 public:
  StateWriter(std::string path, std::function<void(const std::string&)> log);
  ~StateWriter();
  StateWriter(const StateWriter&) = delete;
  StateWriter& operator=(const StateWriter&) = delete;

  const std::string& path() const { return path_; }
  // The newest state to write; one still waiting is replaced.
  void Offer(std::string document);
  // Waits until everything offered is written (tests, the end of a run).
  void Drain();

 private:
  void Loop();

  std::string path_;
  std::function<void(const std::string&)> log_;
  std::mutex mutex_;  // guards the three below
  std::condition_variable wake_;
  std::optional<std::string> waiting_;
  bool writing_ = false;
  bool stop_ = false;
  std::thread thread_;
};

// SHOW.json -> SHOW.state.json, beside it.
std::string StatePathFor(const std::string& showPath);

}  // namespace host::studio
