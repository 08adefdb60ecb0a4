#include "host/show/ShowProcess.h"

#include <memory>
#include <mutex>
#include <utility>

#include "host/show/Show.h"
#include "host/show/ShowMqtt.h"
#include "host/show/StatusBoard.h"
#include "host/util/ServiceNotify.h"
#include "host/util/StopSignal.h"
#include "host/util/Text.h"

namespace host::show {

int RunShowProcess(const ShowProcessOptions& o) {
  const ShowSpec spec = o.read(o.path);
  StopSignal stop(StopSignal::Hangup::kReloads);
  ServiceNotify notify;
  StatusBoard board;
  // The MQTT client logs from its own thread: one line at a time.
  const auto mutex = std::make_shared<std::mutex>();
  const Report log = [mutex, log = o.log](const std::string& line) {
    std::lock_guard<std::mutex> lock(*mutex);
    log(line);
  };
  ShowOptions options;
  options.seconds = o.seconds;
  options.onStop = o.onStop;
  options.log = log;
  options.notify = &notify;
  options.board = &board;
  options.reread = [read = o.read, path = o.path] { return read(path); };
  Show show(spec, options);
  std::size_t lights = 0;
  for (const auto& zone : show.zones()) lights += zone->LightCount();
  o.log("show " + text::Quote(o.path) + ": " + text::Counted(show.zones().size(), "zone") + ", " +
        text::Counted(lights, "light") + " at " + std::to_string(spec.fps) + " fps" +
        (notify.watched() ? ", watchdog every " + text::Number(notify.interval().count() / 1e6) + " s" : "") +
        "; SIGHUP reloads, Ctrl-C stops");
  std::unique_ptr<ShowMqtt> mqtt;
  if (spec.mqtt) {
    ShowMqttOptions m;
    m.host = o.host;
    m.log = log;
    mqtt = std::make_unique<ShowMqtt>(show, *spec.mqtt, m);
  }
  if (o.started) o.started(board);
  const ShowReport report = show.Run(stop.flag(), stop.reload());
  o.log(std::to_string(report.frames) + " frames, " + std::to_string(report.dropped) + " dropped (late), " +
        text::Counted(report.reloads, "reload") + (report.refusedReloads ? " (" + std::to_string(report.refusedReloads) + " refused)" : "") +
        (stop.requested() ? "; stopped by signal " + std::to_string(stop.signal()) : ""));
  std::string none;
  for (const auto& zone : show.zones()) {
    for (const auto& output : zone->outputs()) {
      if (output->stats().sent == 0) none += (none.empty() ? "" : ", ") + output->Describe();
    }
  }
  if (!none.empty()) throw ShowRunError("no frame reached " + none);
  return stop.signal();
}

}  // namespace host::show
