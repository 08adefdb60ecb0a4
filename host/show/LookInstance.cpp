/*
 * Sets up one mode in a fixed order (create, apply the steps, enter, hidden frame) and then
 * renders it by show time. The hidden frame and Render both convert with FrameGrid::ModeTime, so
 * the mode sees one time scale.
 */
#include "host/show/LookInstance.h"

#include "host/run/FrameLoop.h"
#include "host/session/Preset.h"
#include "host/session/Settings.h"
#include "host/show/ShowClock.h"

namespace host::show {

void ApplyIfOffered(ModeSession& session, const std::string& name, const std::string& value) {
  // The list is asked for at the time of the call, so a setting that an earlier step added is
  // found.
  for (const Parameter* p : session.Parameters()) {
    if (p != nullptr && p->name == name) return ApplySetting(session, name, value);
  }
}

void ApplyLook(ModeSession& session, const std::vector<LookStep>& steps) {
  for (const LookStep& step : steps) {
    if (!step.preset.empty()) {
      ApplyPreset(session, step.preset);
    } else if (step.ifOffered) {
      ApplyIfOffered(session, step.name, step.value);
    } else {
      ApplySetting(session, step.name, step.value);
    }
  }
}

LookInstance::LookInstance(const LookRecipe& recipe, const Layout& layout, int64_t referenceMs)
    : plugin_(recipe.plugin), session_(std::make_unique<ModeSession>(plugin_->factory(), layout)) {
  ApplyLook(*session_, recipe.steps);
  session_->Enter();
  TimedFrame(*session_, FrameGrid::ModeTime(referenceMs));
}

LookInstance::~LookInstance() {
  try {
    // An exception leaving a destructor would end the program, so one from Exit stops here.
    if (session_->Running()) session_->Exit();
  } catch (...) {
    // The session's destructor destroys the mode all the same.
  }
  // The mode's code lives in the plug-in, so the session goes while plugin_ still holds it.
  session_.reset();
}

std::chrono::nanoseconds LookInstance::Render(int64_t showMs) {
  return TimedFrame(*session_, FrameGrid::ModeTime(showMs));
}

}  // namespace host::show
