// The two C entry points of plasma.so, the only functions a host looks up by
// name. Construction failures are not translated: the storage goes back and
// the host receives the constructor's own exception.
#include <cstddef>
#include <new>

#include "framework/Export.h"
#include "framework/Mode.h"
#include "plasma/Plasma.h"

extern "C" {

PLASMA_API Mode* CreateMode(ParametersController& controller);
PLASMA_API void DestroyMode(Mode* mode);

Mode* CreateMode(ParametersController& controller) {
  // A new-expression, so that the allocation follows Plasma's alignment (its
  // barriers are cache-line aligned) exactly as the deleting destructor's
  // deallocation will, and a throwing constructor gives the storage back
  // through the matching operator delete before the exception leaves.
  return new Plasma(controller);
}

void DestroyMode(Mode* mode) {
  // A null mode is ignored (deleting a null pointer does nothing). The host
  // has called onExit, so no worker is left running. The deleting destructor
  // runs the concrete mode's destructor chain and frees the storage with the
  // matching deallocation.
  delete mode;
}

}  // extern "C"
