// What the show fuzz targets share: a sandbox folder with a small show of
// the test mode (a wall with a preset file and a two-entry playlist, and a
// door with another), its named presets, and a way to run such a show frame by frame on
// a hand-stepped clock, the fuzz target acting between the frames as the
// frame loop's companions do (the studio, the MQTT answers).
//
// Ownership: a FuzzShow owns its show and clock; the sandbox lives for the
// process (removed at exit).
// Threads: one; the show runs on the fuzz target's thread.
// Errors: a show that cannot be made is a finding (fuzz::Fail).
#pragma once

#include <dlfcn.h>
#include <stdlib.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTestMode.h"
#include "host/session/ModeSession.h"
#include "host/session/Preset.h"
#include "host/session/Settings.h"
#include "host/show/Show.h"
#include "host/show/ZoneChangeJson.h"
#include "tests/support/ManualShowClock.h"

namespace fuzz {

// Lasting frames of one run: a run that goes on past them is a hang.
constexpr int64_t kMaxShowFrames = 400;

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) Fail("cannot write", path);
}

// A preset of the test mode with these settings.
inline std::string TestPreset(const host::show::SettingList& settings) {
  host::ModeSession session(kTestMode, TestLayout());
  for (const auto& [name, value] : settings) host::ApplySetting(session, name, value);
  return host::SavePreset(session);
}

// ROOT/a/b/show, the show's folder two levels down, so that a path that
// climbs out of it still lands in the sandbox.
class Sandbox {
 public:
  Sandbox() {
    char pattern[] = "/tmp/fuzz-show-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) Fail("mkdtemp");
    root_ = pattern;
    show_ = root_ + "/a/b/show";
    Reset();
  }
  ~Sandbox() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  // Back to its first content, for the next input.
  void Reset() const {
    std::filesystem::remove_all(root_ + "/a");
    std::filesystem::create_directories(show_ + "/presets");
    std::filesystem::create_directories(root_ + "/a/b/other");
    WriteText(show_ + "/wall.preset.json", TestPreset({{"Speed", "2"}, {"Title", "wall"}}));
    WriteText(show_ + "/presets/warm.json", TestPreset({{"Pattern", "Solid"}, {"Colour", "#ff8000"}}));
    WriteText(show_ + "/presets/many colours.json", TestPreset({{"Pattern", "Colors"}, {"Count", "5"}}));
    WriteText(root_ + "/a/b/other/keep.json", "{}");
  }
  const std::string& root() const { return root_; }
  const std::string& showFolder() const { return show_; }
  std::string presets() const { return show_ + "/presets"; }
  std::string wallPreset() const { return show_ + "/wall.preset.json"; }
  std::string stateFile() const { return show_ + "/show.state.json"; }

 private:
  std::string root_;
  std::string show_;
};

inline const Sandbox& TheSandbox() {
  static const Sandbox sandbox;
  return sandbox;
}

// The test mode stays loaded while the process runs: libFuzzer counts the
// coverage of a library in its own memory, which must not go when the last
// show lets go of the plug-in.
inline void HoldTestMode() {
  static void* const held = ::dlopen(FUZZ_TEST_MODE_PLUGIN, RTLD_NOW | RTLD_NODELETE);
  if (held == nullptr) Fail("cannot load the test mode:", ::dlerror());
}

inline host::show::ShowPlan TwoZones() {
  HoldTestMode();
  const Sandbox& box = TheSandbox();
  host::show::ShowPlan plan;
  plan.fps = 40;
  plan.timezone = "UTC";
  plan.folder = box.showFolder();
  plan.presets = box.presets();
  host::show::ZonePlan wall;
  wall.name = "wall";
  wall.layout = "grid:4x2@10";
  wall.look.plugin = FUZZ_TEST_MODE_PLUGIN;
  wall.look.preset = box.wallPreset();
  wall.look.settings = {{"Count", "4"}};
  wall.playlist.push_back({{"", "", {{"Pattern", "Solid"}}}, 2, 0.5});
  wall.playlist.push_back({{"", "", {{"Pattern", "Colors"}}}, 3, 1});
  plan.zones.push_back(wall);
  host::show::ZonePlan door;
  door.name = "door";
  door.layout = "strip:3@20";
  door.look.plugin = FUZZ_TEST_MODE_PLUGIN;
  door.look.settings = {{"Pattern", "Colors"}, {"Count", "2"}};
  // An entry that hides what the zone's look offers (its colours).
  door.playlist.push_back({{"", "", {}}, 2, 0});
  door.playlist.push_back({{"", "", {{"Pattern", "Solid"}}}, 2, 0.5});
  plan.zones.push_back(door);
  return plan;
}

// Ten days and an hour after the show's epoch.
inline int64_t StartNs(const host::show::ShowPlan& plan) {
  return (plan.epochMs + 10 * 86400000LL + 3600000LL) * host::show::kNsPerMs;
}

class FuzzShow {
 public:
  // Called after every frame; the run ends when it returns false.
  using Step = std::function<bool(host::show::Show& show, const host::show::ZoneTick& tick)>;

  FuzzShow(const host::show::ShowPlan& plan, int64_t startNs) : clock_(startNs) {
    host::show::ShowOptions options;
    options.host = "fuzz";
    options.clock = &clock_;
    options.log = [this](const std::string& line) { log_.push_back(line); };
    options.between = [this](host::show::Show& show, const host::show::ZoneTick& tick) {
      if (++frames_ >= kMaxShowFrames) Fail("the show's run did not end");
      if (!step_ || !step_(show, tick)) stop_ = true;
    };
    try {
      show_ = std::make_unique<host::show::Show>(plan, options);
    } catch (const std::exception& e) {
      Fail("the fuzz show cannot start:", e.what());
    }
  }
  void Run(Step step) {
    step_ = std::move(step);
    stop_ = false;
    show_->Run(stop_, reload_);
  }
  host::show::Show& show() { return *show_; }
  const std::vector<std::string>& log() const { return log_; }

 private:
  test_support::ManualShowClock clock_;
  std::vector<std::string> log_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> reload_{false};
  int64_t frames_ = 0;
  Step step_;
  std::unique_ptr<host::show::Show> show_;
};

// Every zone's state in its written form, and the settings of the look on
// show as a preset; `stamped` false: without the show time of its last
// change ("at"), which a host that takes the state has its own of.
inline std::string ZoneStates(host::show::Show& show, bool stamped = true) {
  std::string out;
  for (const auto& zone : show.zones()) {
    host::show::ZoneLive live = zone->live();
    if (!stamped) live.since = 0;
    out += zone->plan().name + " " + host::show::WriteZoneState(live) + "\n";
    host::ModeSession* session = zone->Showing(show.ShowTimeMs());
    out += "  on show: " + (session != nullptr ? host::SavePreset(*session) : std::string("none")) + "\n";
  }
  return out;
}

// The test mode fails nowhere: a look that cannot start is a change the
// zone took that one of its looks cannot.
inline void CheckLooksStart(const host::show::Show& show, const std::vector<std::string>& log) {
  for (const auto& zone : show.zones()) {
    if (zone->figures().failures == 0) continue;
    std::string lines;
    for (const std::string& line : log) lines += line + "\n";
    Fail("a look of a zone could not start:", lines);
  }
}

// The colours of every zone's last frame, as bytes.
inline std::string Shown(const host::show::Show& show) {
  std::string out;
  for (const auto& zone : show.zones()) {
    for (const pixel& p : zone->Shown()) out += {static_cast<char>(p.color.r), static_cast<char>(p.color.g), static_cast<char>(p.color.b)};
  }
  return out;
}

}  // namespace fuzz
