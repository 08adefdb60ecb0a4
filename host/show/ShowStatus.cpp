/*
 * Turns the figures of a running show into a JSON document and into a log line per zone. Both
 * forms read the same zone figures and output states, and change nothing in the show. Optional
 * facts, such as the playlist entry, the last error and the power supply, are left out when there
 * is nothing to tell, so a consumer has to test for those keys.
 */
#include "host/show/ShowStatus.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "host/util/Text.h"

namespace host::show {

using nlohmann::json;

namespace {

json OutputJson(const send::Output& output, SteadyClock::time_point now) {
  // One copy of the state serves the whole object, so its values belong to the same moment; `s`
  // refers into that copy.
  const send::OutputState state = output.State();
  const send::OutputStats& s = state.stats;
  json out = {{"output", output.Describe()},
              {"connected", state.connected},
              {"outages", state.outages},
              {"sent", s.sent},
              {"skipped", s.skipped},
              {"slow", s.slow},
              {"connections", s.connections}};
  // A default time point means that no start of the present state is recorded, and the key is left
  // out rather than given a meaningless age. Otherwise the age is in fractional seconds: 1500 ms
  // gives 1.5.
  if (state.since != SteadyClock::time_point{}) {
    out["for_s"] = std::chrono::duration<double>(now - state.since).count();
  }
  if (!state.lastError.empty()) out["last_error"] = state.lastError;
  if (state.power) {
    const send::PowerState& p = *state.power;
    out["power"] = {{"budget_amps", p.budgetAmps},
                    {"amps", p.amps},
                    {"demand_amps", p.demandAmps},
                    {"scale", p.scale},
                    {"lowest_scale", p.lowestScale},
                    {"limited_frames", p.limited},
                    {"limited_share_last_minute", p.shareLastMinute},
                    {"limiting", p.limiting}};
  }
  return out;
}

}  // namespace

std::string StatusJson(const Show& show, const ShowReport& report, int64_t frame, SteadyClock::time_point now) {
  // Made an array explicitly, because a default json value is null and a show without zones would
  // then report null instead of [].
  json zones = json::array();
  for (const auto& zone : show.zones()) {
    const ZoneFigures& f = zone->figures();
    json outputs = json::array();
    for (const auto& output : zone->outputs()) outputs.push_back(OutputJson(*output, now));
    json z = {{"name", zone->spec().name},
              {"lights", zone->LightCount()},
              {"plugin", zone->spec().look.plugin},
              {"frames", f.frames},
              {"dark_frames", f.darkFrames},
              {"failures", f.failures},
              {"render_ms", static_cast<double>(f.lastRender.count()) / 1e6},
              {"on", f.level.on},
              {"schedule", f.schedule},
              {"brightness", f.level.brightness},
              {"fading", f.fading},
              {"outputs", outputs}};
    // A negative entry means that no playlist entry is playing, so both keys are absent. The index
    // here counts from 0, while StatusLine adds 1 for people: entry 0 of two reads "entry 1 of 2".
    if (f.entry >= 0) {
      z["entry"] = f.entry;
      z["entry_started_ms"] = f.entryStartMs;
    }
    zones.push_back(z);
  }
  const json doc = {{"fps", show.grid().fps()},
                    {"frame", frame},
                    {"show_ms", show.grid().ShowMs(frame)},
                    {"frames", report.frames},
                    {"dropped", report.dropped},
                    {"frame_ms_p99", report.frameP99Ms},
                    {"clock_steps", report.clockSteps},
                    {"reloads", report.reloads},
                    {"refused_reloads", report.refusedReloads},
                    {"zones", zones}};
  return doc.dump();
}

std::string StatusLine(const ZoneRunner& zone) {
  const ZoneFigures& f = zone.figures();
  std::string line = zone.spec().name + ": " + std::to_string(f.frames) + " frames";
  line += f.level.on ? ", on at " + text::Number(f.level.brightness * 100) + " %" : ", off";
  if (f.entry >= 0) {
    line += ", entry " + std::to_string(f.entry + 1) + " of " + std::to_string(zone.spec().playlist.size());
  }
  for (const auto& output : zone.outputs()) {
    const send::OutputState state = output->State();
    line += "; " + output->Describe() + (state.connected ? "" : " (down)") + ": " + std::to_string(state.stats.sent) +
            " sent, " + std::to_string(state.stats.skipped) + " skipped";
    // The condition is the count of limited frames, not the share, so the text can appear with 0 %
    // when the last minute was free of limiting. A share of 0.25 prints as 25 %.
    if (state.power && state.power->limited > 0) {
      line += ", power limited " + text::Number(100 * state.power->shareLastMinute) + " % of the last minute";
    }
  }
  return line;
}

}  // namespace host::show
