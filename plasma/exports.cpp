// The two C entry points of plasma.so. Construction failures are not
// translated: the storage goes back and the host receives the constructor's
// own exception.
#include "framework/ModeExport.h"
#include "plasma/Plasma.h"

PLASMA_MODE_EXPORTS(Plasma);
