/*
 * Runs one show from start to finish on the calling thread. The plan is read through the caller's
 * reader, which is also handed to the Show for rereading, and the companion is configured before
 * the Show is built and attached after it. The broker client joins last, so it finds a complete
 * Show. After the run a summary is logged and the outputs are checked for ones that sent nothing.
 */
#include "host/show/ShowProcess.h"

#include <memory>
#include <mutex>
#include <utility>

#include "host/show/Show.h"
#include "host/show/ShowCompanion.h"
#include "host/show/ShowError.h"
#include "host/show/ShowHosts.h"
#include "host/show/ShowMqtt.h"
#include "host/show/StatusBoard.h"
#include "host/util/ServiceNotify.h"
#include "host/util/StopSignal.h"
#include "host/util/Text.h"

namespace host::show {

int RunShowProcess(const ShowProcessOptions& o) {
  const ShowPlan plan = o.read(o.path);
  StopSignal stop(StopSignal::Hangup::kReloads);
  // Declared before the Show so that they outlive it: its options hold plain pointers to both.
  ServiceNotify notify;
  StatusBoard board;
  // The MQTT client logs from its own thread: one line at a time.
  const auto mutex = std::make_shared<std::mutex>();
  const Report log = [mutex, log = o.log](const std::string& line) {
    std::lock_guard<std::mutex> lock(*mutex);
    log(line);
  };
  ShowOptions options;
  options.host = o.host.empty() ? MachineName() : o.host;
  options.seconds = o.seconds;
  options.onStop = o.onStop;
  options.log = log;
  options.notify = &notify;
  options.board = &board;
  options.reread = [read = o.read, path = o.path] { return read(path); };
  if (o.companion != nullptr) o.companion->Configure(options);
  Show show(plan, options);
  // Destruction runs in reverse order, on return and on an exception alike: first the broker
  // client, then this guard, then the Show, so the companion lets go while the Show still exists.
  // The pointer stays null until Attach returns, so an Attach that throws is not followed by
  // Detach.
  struct Detach {
    ShowCompanion* companion;
    ~Detach() {
      if (companion != nullptr) companion->Detach();
    }
  } detach{nullptr};
  if (o.companion != nullptr) {
    o.companion->Attach(show);
    detach.companion = o.companion;
  }
  std::size_t lights = 0;
  for (const auto& zone : show.zones()) lights += zone->LightCount();
  o.log("show " + text::Quote(o.path) + " on host " + text::Quote(options.host) + ": " +
        text::Counted(show.zones().size(), "zone") + ", " +
        text::Counted(lights, "light") + " at " + std::to_string(plan.fps) + " fps" +
        (notify.watched() ? ", watchdog every " + text::Number(notify.interval().count() / 1e6) + " s" : "") +
        "; SIGHUP reloads, Ctrl-C stops");
  std::unique_ptr<ShowMqtt> mqtt;
  // Built once from the plan read at start; this function does not rebuild the client on a reload.
  if (plan.mqtt) {
    ShowMqttOptions m;
    m.host = options.host;
    m.hosts = HostsOf(plan);
    m.log = log;
    m.presetsFolder = plan.presets;
    mqtt = std::make_unique<ShowMqtt>(show, *plan.mqtt, m);
  }
  if (o.started) o.started(board);
  const ShowReport report = show.Run(stop.flag(), stop.reload());
  o.log(std::to_string(report.frames) + " frames, " + std::to_string(report.dropped) + " dropped (late), frame time p99 " +
        text::Number(report.frameP99Ms) + " ms, " + text::Counted(report.reloads, "reload") + (report.refusedReloads ? " (" + std::to_string(report.refusedReloads) + " refused)" : "") +
        (stop.requested() ? "; stopped by signal " + std::to_string(stop.signal()) : ""));
  std::string none;
  for (const auto& zone : show.zones()) {
    for (const auto& output : zone->outputs()) {
      if (output->stats().sent == 0) none += (none.empty() ? "" : ", ") + output->Describe();
    }
  }
  if (!none.empty()) throw ShowError("no frame reached " + none);
  return stop.signal();
}

}  // namespace host::show
