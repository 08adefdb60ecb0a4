// The show studio's endpoints, answered for the server (serve::Router).
// Every change is a ZoneChange posted to the show's inbox and applied
// between frames; every read is a task run on the frame loop (ShowTasks).
//
//   GET  /api/zones                        the zone list (ZoneDocs.h)
//   GET  /api/layout                       every zone's lights in one layout
//   GET  /api/status                       the status board's document
//   POST /api/control                      {"on", "brightness", "paused",
//                                          "shift_ms"} for every zone (the
//                                          one written form: ZoneChangeJson.h)
//   GET  /api/zones/NAME/layout            the zone's layout (ModeApi.h's form)
//   GET  /api/zones/NAME/mode              the `info --json` document of the
//                                          look on show
//   POST /api/zones/NAME/settings          {"NAME": "VALUE", ...}: all or none;
//                                          200 {"info"} or 400 {"error", "info"}
//   POST /api/zones/NAME/run/COMMAND       a command, on the look on show
//   GET  /api/zones/NAME/preset            the look on show as a preset
//   POST /api/zones/NAME/preset            show this preset document
//   POST /api/zones/NAME/control           a change in the one written form:
//                                          {"on", "brightness", "paused",
//                                          "shift_ms", "entry", "settings",
//                                          "preset" (a name or a document)}
//   POST /api/zones/NAME/save              the look on show into the zone's
//                                          preset file ("Save to show")
//   POST /api/preview                      {"as_sent": true}: for the next 5 s
//                                          the streams' frames hold every
//                                          light twice, as rendered, then as
//                                          sent (SentPreview.h)
//   POST /api/zones/NAME/preview           the same, and "output": NAME shows
//                                          the zone as that output sends it
//   GET  /api/zones/NAME/frames            the zone's own frame stream
//                                          (ZoneStreams.h)
//   GET  /api/presets                      {"presets": [NAME, ...]}
//   POST /api/zones/NAME/presets/PRESET    save the look on show as PRESET
//   POST /api/zones/NAME/presets/PRESET/apply   show the named preset
//
// A refused change changes nothing and answers 400 with the reason; an
// unknown zone 404; the show not running (yet, or any more) 503. A preset
// is written by the studio's FileWriter, off the frame loop, and answered
// once it is on the disk (or with why it is not).
//
// Ownership: owns the task queue; borrows the writer and the preview (which
// outlive it), and the inbox, the board and the zones' streams between
// Attach and Detach (the server is stopped before Detach).
// Threads: Route [io-thread]; Between, Attach, Detach [main-thread] (the
// frame loop's).
// Errors: none thrown; faults become replies.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "host/serve/Router.h"
#include "host/show/ShowInbox.h"
#include "host/show/StatusBoard.h"
#include "host/studio/FileWriter.h"
#include "host/studio/PresetFolder.h"
#include "host/studio/SentPreview.h"
#include "host/studio/ShowTasks.h"
#include "host/studio/ZoneStreams.h"

namespace host::studio {

class ZoneRouter final : public serve::Router {
 public:
  ZoneRouter(PresetFolder presets, FileWriter& writer, SentPreview& sent)
      : presets_(std::move(presets)), writer_(writer), sent_(sent) {}

  bool Route(const Request& request, const std::string& path, const Respond& respond) override;
  serve::ClientHub* StreamHub(const std::string& path) override;

  void Attach(show::ShowInbox& inbox, show::StatusBoard* board, ZoneStreams& streams) {
    board_.store(board);
    streams_.store(&streams);
    inbox_.store(&inbox);
  }
  // Refuses requests from now on and drops the waiting ones.
  void Detach();
  // On the frame loop after every frame: the waiting reads, and the
  // zone list's version.
  void Between(show::Show& show, const show::ZoneTick& tick);
  // Whether a page asked for the view as sent within the last 5 s.
  bool WantsSent(std::chrono::steady_clock::time_point now) const {
    return now.time_since_epoch().count() < sentUntil_.load();
  }

 private:
  void RouteZone(const Request& request, const std::string& zone, const std::string& rest, const Respond& respond);
  // Posts a change; answers with the zone's mode document (`info`) or, for
  // an empty zone, {"ok": true}.
  void Change(const std::string& zone, show::ZoneChange change, const Respond& respond, bool info);
  void Task(const Respond& respond, ShowTasks::Task task);
  void SavePreset(const std::string& zone, const std::string& path, const Respond& respond);
  // {"as_sent": BOOL} for every zone; `zone` given, also "output".
  void Preview(const std::string& zone, const std::string& body, const Respond& respond);

  PresetFolder presets_;
  FileWriter& writer_;
  SentPreview& sent_;  // [main-thread]
  ShowTasks tasks_;
  std::atomic<show::ShowInbox*> inbox_{nullptr};
  std::atomic<show::StatusBoard*> board_{nullptr};
  std::atomic<ZoneStreams*> streams_{nullptr};
  std::atomic<std::chrono::steady_clock::rep> sentUntil_{0};
  // [main-thread]: the zone list's version and what it was made from.
  uint64_t version_ = 0;
  std::string zoneSet_;
};

}  // namespace host::studio
