// The abstract lighting mode: everything a host does with a mode goes through
// these virtual operations.
//
// ABI: the host is built against this declaration and calls the operations
// by their slot in the virtual table, so their order is fixed:
//   1 name, 2 destructor (two Itanium entries), 3 onEnter, 4 onExit,
//   5 onFrame, 6 GetModeParameters.
// Derived classes append their own virtual operations after these.
//
// Calling order (host's thread, one call at a time): the mode is created by
// the library's CreateMode; GetModeParameters at any time; onEnter once;
// onFrame once per frame; onExit once (also after a failed onEnter); then
// DestroyMode.
//
// Ownership: the Parameter objects returned by GetModeParameters live inside
// the mode and stay valid until it is destroyed; the host owns none of them.
//
// Errors: the defaults throw nothing but std::bad_alloc; what a derived
// mode's operation throws reaches the host unchanged.
#pragma once

#include <string>
#include <vector>

#include "framework/Export.h"
#include "framework/Scene.h"

class Parameter;

class PLASMA_API Mode {
 public:
  // [thread-safe] The display name, derived from the dynamic type's raw
  // run-time type name by DisplayName. Throws only std::bad_alloc.
  virtual std::string name() const;
  virtual ~Mode();
  // [main-thread] Empty defaults; MultiThreadedMode overrides all three.
  virtual void onEnter(Scene& scene, Zone& zone);
  virtual void onExit();
  virtual void onFrame(Zone& zone, unsigned time);
  // [main-thread] Pointers to the settings the host is to show now.
  virtual std::vector<Parameter*> GetModeParameters() = 0;

  // [thread-safe] Position on a colour wheel of period 768: blue, green, red
  // and back to blue, the three bytes always summing to 255.
  RGB_t colorwheel(unsigned position) const;

  // [thread-safe] The name rule on a raw type name: drop a leading "class "
  // (only when the name is longer than five characters), then every leading
  // decimal digit. "6Plasma" gives "Plasma"; "12ab3" gives "ab3".
  static std::string DisplayName(const std::string& rawTypeName);
};
