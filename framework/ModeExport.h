// The two C entry points of a mode plug-in, the only functions a host looks
// up by name:
//   Mode* CreateMode(ParametersController&)   a new mode, constructed with the
//                                             host's controller
//   void DestroyMode(Mode*)                   deletes it (null is ignored)
// Write PLASMA_MODE_EXPORTS(YourMode) once, at namespace scope, in one source
// file of the plug-in; YourMode must be constructible from a
// ParametersController&. The plug-in's export list (add_mode_plugin) makes
// these two, with C linkage, visible and nothing of the mode besides.
//
// Errors: a throwing constructor's exception reaches the host unchanged;
// the storage has been given back by then.
#pragma once

#include "framework/Export.h"
#include "framework/Mode.h"
#include "framework/Scene.h"

// A new-expression, so that the allocation follows the mode's alignment (a
// pool's barriers are cache-line aligned) exactly as the deleting
// destructor's deallocation will, and a throwing constructor gives the
// storage back through the matching operator delete before the exception
// leaves. DestroyMode runs the deleting destructor: the concrete mode's
// destructor chain, then the matching deallocation; the host has called
// onExit before, so no worker is left running.
#define PLASMA_MODE_EXPORTS(ModeClass)                                                                \
  extern "C" PLASMA_API Mode* CreateMode(ParametersController& controller);                           \
  extern "C" PLASMA_API void DestroyMode(Mode* mode);                                                 \
  extern "C" Mode* CreateMode(ParametersController& controller) { return new ModeClass(controller); } \
  extern "C" void DestroyMode(Mode* mode) { delete mode; }                                            \
  static_assert(true, "PLASMA_MODE_EXPORTS takes a semicolon")
