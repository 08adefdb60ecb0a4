// One mode driven through the host's calling contract, from creation to
// destruction, on a zone built from a layout:
//   CreateMode -> settings at any time -> onEnter once -> onFrame per frame
//   -> onExit once (also after a failed onEnter) -> DestroyMode.
// The session owns the controller, the scene and the zone; the zone's pixel
// list is built once and never resized, so the mode's iterators into it stay
// valid.
//
// Ownership: the mode belongs to the plug-in; the session destroys it in its
// destructor (calling onExit first when onEnter was attempted and Exit was
// not). The factory (and the library behind it) must outlive the session.
// Parameter pointers handed out stay valid until the session ends.
//
// Threads: [main-thread] every operation: the session is the one thread that
// calls the mode, so no setting change can overlap a frame.
//
// Errors: exceptions of the mode (CreateMode, onEnter, onFrame, onExit,
// setting operations) pass through unchanged. Calls out of order throw
// std::logic_error ("the mode was already entered", "the mode is not
// running", ...). The destructor swallows an exception of onExit or
// DestroyMode, as it must not throw; call Exit to see it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/Mode.h"
#include "framework/Parameter.h"
#include "host/layout/Layout.h"
#include "host/session/Plugin.h"
#include "host/session/RecordingController.h"

namespace host {

class ModeSession {
 public:
  // Builds the zone, then calls CreateMode. A throwing CreateMode leaves
  // nothing behind.
  ModeSession(const ModeFactory& factory, const Layout& layout);
  ~ModeSession();
  ModeSession(const ModeSession&) = delete;
  ModeSession& operator=(const ModeSession&) = delete;

  // The mode's display name.
  std::string Name() const;
  // The settings the mode offers now. The list is asked for again whenever
  // the mode has called ParametersChanged since the last call.
  const std::vector<Parameter*>& Parameters();
  // How many times the mode has called ParametersChanged so far.
  uint64_t ParameterChanges() const { return controller_.changes(); }

  // onEnter, once. If it throws, the session is finished: only Exit (or the
  // destructor) may follow, and it calls onExit as the contract asks.
  void Enter();
  // onFrame with a millisecond time, between Enter and Exit.
  void Frame(uint32_t timeMs);
  // onExit, once, after Enter (successful or not).
  void Exit();

  bool Running() const { return state_ == State::kRunning; }
  // The lights, their colours as the last frame left them.
  const std::vector<pixel>& Pixels() const { return zone_.pixels; }
  std::size_t LightCount() const { return zone_.pixels.size(); }

 private:
  enum class State { kCreated, kRunning, kEnterFailed, kExited };

  RecordingController controller_;
  Scene scene_;
  Zone zone_;
  ModeFactory factory_;
  Mode* mode_ = nullptr;
  State state_ = State::kCreated;
  std::vector<Parameter*> parameters_;
  uint64_t parametersReadAt_ = 0;
  bool parametersRead_ = false;
};

}  // namespace host
