// A mode and its settings as a machine reads them: the document of
// `modehost info --json` and of the studio's /api/mode, one form for both.
//
//   {"mode", "plugin", "layout", "lights", "settings": [{"name", "group",
//    "kind", "kind_code", "value", "text", "min"/"max", "options",
//    "command_options", "admin"}, ...]}
//
// Threads: [main-thread], through the session (the list is read from the
// mode). Errors: exceptions of the mode pass through; invalid UTF-8 in a
// name or value is replaced, never refused.
#pragma once

#include <string>

#include "host/session/ModeSession.h"

namespace host {

// The document as JSON text; `indent` < 0 gives one line.
std::string ModeJson(ModeSession& session, const std::string& pluginPath, const std::string& layoutSource,
                     int indent);

}  // namespace host
