// One running mode instance of a zone's look: the plug-in's mode created on
// the zone's lights, the look's presets and settings applied, entered, and
// given one hidden first frame at its reference show time, so that from
// then on its frame at show time T is the frame every other instance of the
// same look and reference gives at T, whenever it was made.
//
// Ownership: holds the plug-in (shared with the zone's other instances) for
// as long as its mode lives; the mode is left and destroyed with the
// instance.
// Threads: [main-thread] every operation (the show's frame loop is the one
// thread that calls modes).
// Errors: the constructor throws what creating, setting up and entering the
// mode throws (PluginError, SettingError/PresetError, the mode's own
// exceptions, FrameError for the hidden frame); Render throws FrameError.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/layout/LayoutTypes.h"
#include "host/session/ModeSession.h"
#include "host/session/Plugin.h"

namespace host::show {

// How a look is set up, in order: each step a preset document or one
// setting.
struct LookStep {
  std::string preset;  // a preset document; empty for a setting
  std::string name;
  std::string value;
  // Set live on the zone: a look that does not offer it (a playlist entry
  // whose colour mode has no such colour) goes without it.
  bool ifOffered = false;
};

struct LookRecipe {
  std::shared_ptr<Plugin> plugin;
  std::vector<LookStep> steps;
};

class LookInstance {
 public:
  LookInstance(const LookRecipe& recipe, const Layout& layout, int64_t referenceMs);
  ~LookInstance();
  LookInstance(const LookInstance&) = delete;
  LookInstance& operator=(const LookInstance&) = delete;

  // The frame at a show time; returns how long onFrame took.
  std::chrono::nanoseconds Render(int64_t showMs);
  const std::vector<pixel>& Pixels() const { return session_->Pixels(); }
  ModeSession& session() { return *session_; }

 private:
  std::shared_ptr<Plugin> plugin_;  // first: outlives the session
  std::unique_ptr<ModeSession> session_;
};

// Applies a recipe's steps to a session that is not entered yet.
void ApplyLook(ModeSession& session, const std::vector<LookStep>& steps);
// A setting set live on a zone, where the session offers it.
void ApplyIfOffered(ModeSession& session, const std::string& name, const std::string& value);

}  // namespace host::show
