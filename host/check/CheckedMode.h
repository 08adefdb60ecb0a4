// One mode under test, driven through the host's calling contract with every
// call of the mode wrapped, so that a throwing call becomes a CheckFailure
// naming the call and what it threw instead of an exception of the mode's.
//
// Unlike ModeSession it lets a check write the zone's pixels between frames
// (sentinels) and watches the controller: how often ParametersChanged was
// called and whether always on the calling thread.
//
// Ownership: the instance owns its controller, scene and zone; the mode
// belongs to the plug-in and is destroyed by Destroy or the destructor
// (after onExit when onEnter was attempted). The factory must outlive it.
//
// Threads: [main-thread] everything (the checker's one thread).
//
// Errors: every operation throws CheckFailure with one line of detail.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "framework/Mode.h"
#include "framework/Parameter.h"
#include "host/layout/Layout.h"
#include "host/session/Plugin.h"

namespace host::check {

// A broken rule: what() is the line the checker prints.
class CheckFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Inside a catch block: "TYPE: \"what\"" for the exception being handled,
// its type demangled ("std::out_of_range: \"time went backwards\"").
std::string DescribeCurrentException();

// Runs `call`; an exception other than CheckFailure becomes
// CheckFailure("WHAT threw TYPE: \"...\"").
template <class Call>
auto Guard(const std::string& what, Call&& call) -> decltype(call()) {
  try {
    return call();
  } catch (const CheckFailure&) {
    throw;
  } catch (...) {
    throw CheckFailure(what + " threw " + DescribeCurrentException());
  }
}

class CheckedMode {
 public:
  CheckedMode(const ModeFactory& factory, const Layout& layout);
  ~CheckedMode();
  CheckedMode(const CheckedMode&) = delete;
  CheckedMode& operator=(const CheckedMode&) = delete;

  std::string Name() const;
  // GetModeParameters, asked every time; a null entry fails.
  std::vector<Parameter*> Parameters();
  // The listed setting called `name`, or null.
  Parameter* Find(const std::string& name);
  uint64_t ParameterChanges() const { return controller_.changes; }
  // Whether ParametersChanged was ever called on another thread than the
  // one that created the mode.
  bool ParametersChangedElsewhere() const { return controller_.calledElsewhere; }

  void Enter();
  void Frame(uint32_t timeMs);
  void Exit();
  void Destroy();

  Zone& zone() { return zone_; }

 private:
  class Controller final : public ParametersController {
   public:
    void ParametersChanged() override;
    uint64_t changes = 0;
    std::thread::id owner = std::this_thread::get_id();
    bool calledElsewhere = false;
  };

  void CheckController();

  Controller controller_;
  Scene scene_;
  Zone zone_;
  ModeFactory factory_;
  Mode* mode_ = nullptr;
  bool entered_ = false;
  bool exited_ = false;
};

// "#RRGGBB"
std::string ColorText(RGB_t color);
// A value as the checker reports it: numbers with every digit that tells
// them apart, text quoted, colours #RRGGBB.
std::string ValueText(const ParameterValue& value);

}  // namespace host::check
