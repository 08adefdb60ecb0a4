// A show with its studio, running in the test's own process on the real
// clock (at 20 fps, so a test waits for frames in real time but briefly),
// its frame loop on a thread of its own. Two zones of the test mode: a
// wall (8 x 4, with a two-entry playlist and a preset file) and a door (a
// strip of 5) placed beside it. With it, the tests' ways of reading the
// studio's answers and streams.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/serve/ListenAddress.h"
#include "host/show/Show.h"
#include "host/show/StatusBoard.h"
#include "host/studio/ShowStudio.h"
#include "tests/serve/StudioClient.h"

namespace studio_test {

inline nlohmann::json Json(const serve_test::HttpReply& reply) { return nlohmann::json::parse(reply.body, nullptr, false); }

// The next frame of the stream, taken apart.
inline serve_test::StreamFrame NextFrame(serve_test::StreamReader& reader) {
  serve_test::StreamFrame frame;
  for (int i = 0; i < 100; ++i) {
    const auto m = reader.Next();
    if (m.bytes.empty()) break;
    if (m.binary && serve_test::ParseFrame(m.bytes, frame)) return frame;
  }
  return frame;
}

inline host::show::ShowPlan TwoZones(const std::string& presetFile = "") {
  host::show::ShowPlan plan;
  plan.fps = 20;
  plan.timezone = "UTC";
  host::show::ZonePlan wall;
  wall.name = "wall";
  wall.layout = "grid:8x4@50";
  wall.look.plugin = HOST_TEST_MODE;
  wall.look.preset = presetFile;
  wall.playlist.push_back({{"", "", {{"Count", "2"}}}, 30, 0});
  wall.playlist.push_back({{"", "", {{"Count", "4"}}}, 30, 1});
  plan.zones.push_back(wall);
  host::show::ZonePlan door;
  door.name = "door";
  door.layout = "strip:5@20,at=500,0";
  door.look.plugin = HOST_TEST_MODE;
  door.look.settings = {{"Pattern", "Solid"}};
  plan.zones.push_back(door);
  return plan;
}

class LiveShow {
 public:
  // `host`: this host's name, for a zone split over hosts.
  explicit LiveShow(const host::show::ShowPlan& plan, host::studio::ShowStudioOptions o = {},
                    const std::string& host = "") {
    o.listen = host::serve::ParseListenAddress("127.0.0.1:0");
    o.log = [this](const std::string& line) { Note(line); };
    studio_ = std::make_unique<host::studio::ShowStudio>(o);
    host::show::ShowOptions options;
    options.board = &board_;
    options.log = o.log;
    options.changeFadeMs = 0;
    options.host = host;
    studio_->Configure(options);
    show_ = std::make_unique<host::show::Show>(plan, options);
    studio_->Attach(*show_);
    thread_ = std::thread([this] { show_->Run(stop_, reload_); });
  }
  ~LiveShow() { Stop(); }

  uint16_t port() const { return studio_->port(); }
  host::studio::ShowStudio& studio() { return *studio_; }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    studio_->Detach();
  }
  std::vector<std::string> log() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }

 private:
  void Note(const std::string& line) {
    const std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back(line);
  }

  std::mutex mutex_;
  std::vector<std::string> log_;
  host::show::StatusBoard board_;
  std::unique_ptr<host::studio::ShowStudio> studio_;
  std::unique_ptr<host::show::Show> show_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> reload_{false};
  std::thread thread_;
};

}  // namespace studio_test
