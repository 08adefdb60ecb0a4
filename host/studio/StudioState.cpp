#include "host/studio/StudioState.h"

#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "host/picture/AtomicFile.h"

namespace host::studio {

using nlohmann::ordered_json;

std::string StateJson(const show::Show& show) {
  ordered_json zones = ordered_json::object();
  for (const auto& zone : show.zones()) {
    const show::ZoneLive& live = zone->live();
    ordered_json z = {{"on", live.on}, {"brightness", live.brightness}, {"paused", live.paused}, {"shift_ms", live.shiftMs}};
    ordered_json settings = ordered_json::array();
    for (const auto& [name, value] : live.settings) settings.push_back({name, value});
    z["settings"] = settings;
    if (live.preset) {
      z["preset"] = *live.preset;
      z["preset_name"] = live.presetName;
    }
    if (live.entry) z["entry"] = *live.entry;
    zones[zone->spec().name] = z;
  }
  return ordered_json{{"zones", zones}}.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

std::vector<show::PostedChange> RestoreChanges(const std::string& document) {
  const ordered_json doc = ordered_json::parse(document, nullptr, false);
  const auto fail = [](const std::string& why) { return std::invalid_argument("state file: " + why); };
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("zones") || !doc["zones"].is_object()) {
    throw fail("not a state document {\"zones\": {...}}");
  }
  std::vector<show::PostedChange> changes;
  for (const auto& [name, z] : doc["zones"].items()) {
    if (!z.is_object()) throw fail("zone \"" + name + "\" is not an object");
    show::PostedChange level{name, {}, {}};
    if (z.contains("on") && z["on"].is_boolean()) level.change.on = z["on"].get<bool>();
    if (z.contains("brightness") && z["brightness"].is_number()) level.change.brightness = z["brightness"].get<double>();
    if (z.contains("paused") && z["paused"].is_boolean() && z["paused"].get<bool>()) level.change.paused = true;
    if (z.contains("shift_ms") && z["shift_ms"].is_number_integer() && z["shift_ms"].get<int64_t>() != 0) {
      level.change.shiftMs = z["shift_ms"].get<int64_t>();
    }
    if (!level.change.empty()) changes.push_back(std::move(level));
    show::PostedChange look{name, {}, {}};
    if (z.contains("preset") && z["preset"].is_string()) {
      look.change.preset = z["preset"].get<std::string>();
      if (z.contains("preset_name") && z["preset_name"].is_string()) {
        look.change.presetName = z["preset_name"].get<std::string>();
      }
    } else if (z.contains("entry") && z["entry"].is_number_integer()) {
      look.change.entry = z["entry"].get<int>();
    }
    if (z.contains("settings") && z["settings"].is_array()) {
      for (const auto& pair : z["settings"]) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
          throw fail("zone \"" + name + "\": each setting is [NAME, VALUE]");
        }
        look.change.settings.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
      }
    }
    if (!look.change.empty()) changes.push_back(std::move(look));
  }
  return changes;
}

std::string StatePathFor(const std::string& showPath) {
  const std::string suffix = ".json";
  const bool json = showPath.size() > suffix.size() &&
                    showPath.compare(showPath.size() - suffix.size(), suffix.size(), suffix) == 0;
  return (json ? showPath.substr(0, showPath.size() - suffix.size()) : showPath) + ".state.json";
}

StateWriter::StateWriter(std::string path, std::function<void(const std::string&)> log)
    : path_(std::move(path)), log_(std::move(log)), thread_([this] { Loop(); }) {}

StateWriter::~StateWriter() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void StateWriter::Offer(std::string document) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    waiting_ = std::move(document);
  }
  wake_.notify_all();
}

void StateWriter::Drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait(lock, [this] { return !waiting_ && !writing_; });
}

void StateWriter::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return waiting_ || stop_; });
    if (!waiting_) return;  // stopping, and everything is written
    const std::string document = std::move(*waiting_);
    waiting_.reset();
    writing_ = true;
    lock.unlock();
    try {
      AtomicFile file(path_);
      if (!file.Write(document.data(), document.size())) file.FailWrite();
      file.Commit(AtomicFile::Durability::kSynced);
    } catch (const std::exception& e) {
      if (log_) log_(std::string("the live state is not kept: ") + e.what());
    }
    lock.lock();
    writing_ = false;
    wake_.notify_all();
  }
}

}  // namespace host::studio
