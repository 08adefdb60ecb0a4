// A studio running in the test's own process on the test mode, its frame
// loop on a thread of its own and paced by a stepped clock (each wait jumps
// straight to the deadline), so a run's frame times are known and a run of
// minutes of frames takes a moment. Reference renders the same frames in a
// separate session for byte-for-byte comparison.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/layout/Layout.h"
#include "host/serve/Studio.h"
#include "host/session/ModeSession.h"
#include "host/session/Plugin.h"
#include "host/session/Settings.h"

namespace serve_test {

class SteppedClock final : public host::LiveClock {
 public:
  host::SteadyClock::time_point Now() override { return now_; }
  void SleepUntil(host::SteadyClock::time_point deadline, const std::atomic<bool>&) override {
    if (deadline > now_) now_ = deadline;
    // A breath of real time, so the loop does not take a core from the server.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }

 private:
  host::SteadyClock::time_point now_{std::chrono::hours(24 * 365)};
};

struct StudioRun {
  std::string layout = "grid:8x4@10";
  std::vector<host::SettingAction> actions;
  host::serve::ServerLimits limits;
  std::string listen = "127.0.0.1:0";
  double seconds = 0;  // of the stepped clock; 0: until stopped
  std::shared_ptr<boost::asio::ssl::context> tls;  // null: plain HTTP
  std::string token;                                // empty: none
};

inline StudioRun On(const std::string& layout) {
  StudioRun run;
  run.layout = layout;
  return run;
}

class LiveStudio {
 public:
  explicit LiveStudio(const StudioRun& run = {})
      : plugin_(HOST_TEST_MODE), layout_(host::ParseLayout(run.layout)), session_(plugin_.factory(), layout_) {
    host::ApplyActions(session_, run.actions);
    session_.Enter();
    host::serve::StudioOptions options;
    options.listen = host::serve::ParseListenAddress(run.listen);
    options.limits = run.limits;
    options.pluginPath = HOST_TEST_MODE;
    options.tls = run.tls;
    options.token = run.token;
    studio_ = std::make_unique<host::serve::Studio>(options, layout_);
    host::send::SendRun live;
    live.live.fps = 60;
    live.live.seconds = run.seconds;
    live.live.clock = &clock_;
    thread_ = std::thread([this, live] {
      report_ = studio_->Run(session_, outputs_, live, stop_);
      finished_ = true;
    });
  }
  ~LiveStudio() {
    Stop();
    session_.Exit();
  }

  uint16_t port() const { return studio_->port(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool finished() const { return finished_; }
  // After Stop: the run's report and the outputs (the stream first).
  const host::LiveReport& report() const { return report_; }
  const host::send::Outputs& outputs() const { return outputs_; }
  host::ModeSession& session() { return session_; }

 private:
  host::Plugin plugin_;
  host::Layout layout_;
  host::ModeSession session_;
  SteppedClock clock_;
  std::unique_ptr<host::serve::Studio> studio_;
  host::send::Outputs outputs_;
  host::LiveReport report_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

// The test mode rendered in a session of its own.
class Reference {
 public:
  explicit Reference(const std::string& layout)
      : plugin_(HOST_TEST_MODE), layout_(host::ParseLayout(layout)), session_(plugin_.factory(), layout_) {
    session_.Enter();
  }
  ~Reference() { session_.Exit(); }
  void Set(const std::string& name, const std::string& value) { host::ApplySetting(session_, name, value); }
  std::vector<uint8_t> Render(uint32_t timeMs) {
    session_.Frame(timeMs);
    std::vector<uint8_t> rgb;
    for (const pixel& p : session_.Pixels()) rgb.insert(rgb.end(), {p.color.r, p.color.g, p.color.b});
    return rgb;
  }

 private:
  host::Plugin plugin_;
  host::Layout layout_;
  host::ModeSession session_;
};

}  // namespace serve_test
