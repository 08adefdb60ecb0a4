#include "host/studio/StudioState.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "host/picture/AtomicFile.h"
#include "host/show/ZoneChangeJson.h"

namespace host::studio {

using nlohmann::ordered_json;

std::string StateJson(const show::Show& show) {
  ordered_json zones = ordered_json::object();
  for (const auto& zone : show.zones()) zones[zone->plan().name] = ordered_json::parse(show::WriteZoneState(zone->live()));
  return ordered_json{{"zones", zones}}.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

std::vector<show::PostedChange> RestoreChanges(const std::string& document, const std::string& presetsFolder) {
  const ordered_json doc = ordered_json::parse(document, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("zones") || !doc["zones"].is_object()) {
    throw std::invalid_argument("state file: not a state document {\"zones\": {...}}");
  }
  std::vector<show::PostedChange> changes;
  for (const auto& [name, z] : doc["zones"].items()) {
    try {
      changes.push_back({name, show::ReadZoneState(z.dump(), presetsFolder), {}});
    } catch (const show::ChangeError& e) {
      throw std::invalid_argument("state file: zones." + name + "." + e.what());
    }
  }
  return changes;
}

void RestoreState(const std::string& path, const std::string& presetsFolder, show::ShowInbox& inbox,
                  const std::function<void(const std::string&)>& log) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::ostringstream text;
  text << in.rdbuf();
  try {
    std::vector<show::PostedChange> changes = RestoreChanges(text.str(), presetsFolder);
    for (show::PostedChange& change : changes) {
      const std::string zone = change.zone;
      change.answer = [log, zone](const std::string& refusal) {
        if (!refusal.empty() && log) log("the live state of zone \"" + zone + "\" is not restored: " + refusal);
      };
      inbox.Post(std::move(change));
    }
    if (log) log("live state restored from " + path);
  } catch (const std::exception& e) {
    if (log) log(std::string(e.what()) + "; the show starts as its file says");
  }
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
