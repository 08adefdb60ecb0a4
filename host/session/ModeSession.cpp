/*
 * Drives one mode through its life and refuses calls that come out of order. Enter, Frame and Exit
 * test state_ before they call the mode, and the destructor makes up a missing onExit before it
 * destroys the mode. Parameters keeps a copy of the mode's list and refreshes it when the
 * controller's count has moved.
 */
#include "host/session/ModeSession.h"

#include <stdexcept>

namespace host {

ModeSession::ModeSession(const ModeFactory& factory, const Layout& layout)
    : zone_(BuildZone(layout)), factory_(factory) {
  if (factory_.create == nullptr || factory_.destroy == nullptr) {
    throw std::logic_error("the mode factory is incomplete");
  }
  mode_ = factory_.create(controller_);
  // A throw here skips the destructor, so destroy is not called with null.
  if (mode_ == nullptr) throw std::runtime_error("CreateMode returned no mode");
}

ModeSession::~ModeSession() {
  try {
    if (state_ == State::kRunning || state_ == State::kEnterFailed) {
      state_ = State::kExited;
      mode_->onExit();
    }
  } catch (...) {
    // Nothing can be reported from a destructor; the mode is destroyed anyway.
  }
  try {
    factory_.destroy(mode_);
  } catch (...) {
  }
}

std::string ModeSession::Name() const { return mode_->name(); }

const std::vector<Parameter*>& ModeSession::Parameters() {
  // The flag is needed because both counts start at 0 and would look equal before the first read.
  if (!parametersRead_ || parametersReadAt_ != controller_.changes()) {
    // Read the count first: a mode that reports a change while building the
    // list is asked again next time.
    parametersReadAt_ = controller_.changes();
    parameters_ = mode_->GetModeParameters();
    parametersRead_ = true;
  }
  return parameters_;
}

void ModeSession::Enter() {
  if (state_ != State::kCreated) throw std::logic_error("the mode was already entered");
  // Set before the call: if onEnter throws, Frame and a second Enter are barred, but onExit can
  // still follow.
  state_ = State::kEnterFailed;
  mode_->onEnter(scene_, zone_);
  state_ = State::kRunning;
}

void ModeSession::Frame(uint32_t timeMs) {
  if (state_ != State::kRunning) throw std::logic_error("the mode is not running");
  mode_->onFrame(zone_, timeMs);
}

void ModeSession::Exit() {
  if (state_ == State::kCreated) throw std::logic_error("the mode was never entered");
  if (state_ == State::kExited) throw std::logic_error("the mode was already left");
  // Set first, so that the destructor does not call onExit again after it threw here.
  state_ = State::kExited;
  mode_->onExit();
}

}  // namespace host
