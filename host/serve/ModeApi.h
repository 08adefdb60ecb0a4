// The studio's answers that need the mode: what GET /api/mode, POST
// /api/settings, POST /api/run/NAME and GET/POST /api/preset reply, as JSON.
// They run on the frame loop's thread (ModeTasks), between frames.
//
//   GET  /api/mode       200 the `info --json` document
//   POST /api/settings   {"NAME": "VALUE", ...} applied in order with the
//                        checks of --set, whole or not at all; 200
//                        {"next_frame": N, "info": DOC} or 400 {"error":
//                        TEXT, "info": DOC} (nothing changed)
//   POST /api/run/NAME   200 {"next_frame", "info"} or 400 {"error", "info"}
//   GET  /api/preset     200 the preset document (Preset.h)
//   POST /api/preset     200 {"next_frame", "info"} or 400 {"error", "info"}
// `next_frame` is the number of the first frame rendered with the change.
//
// Threads: [main-thread] (the frame loop's), through the session.
// Errors: none thrown; a failure of the mode becomes a reply (400 for a
// refused value, 500 for anything else).
#pragma once

#include <cstdint>
#include <string>

#include "host/layout/LayoutTypes.h"
#include "host/session/ModeSession.h"

namespace host::serve {

struct ApiReply {
  unsigned status = 200;
  std::string body;  // JSON
};

class ModeApi {
 public:
  ModeApi(std::string pluginPath, std::string layoutSource);

  ApiReply Mode(ModeSession& session) const;
  ApiReply Settings(ModeSession& session, const std::string& body, uint64_t nextFrame) const;
  ApiReply Run(ModeSession& session, const std::string& name, uint64_t nextFrame) const;
  ApiReply Preset(ModeSession& session) const;
  ApiReply ApplyPreset(ModeSession& session, const std::string& body, uint64_t nextFrame) const;

 private:
  std::string Info(ModeSession& session) const;
  template <typename Change>
  ApiReply Changed(ModeSession& session, uint64_t nextFrame, Change change) const;

  std::string pluginPath_;
  std::string layoutSource_;
};

// {"source", "lights", "positions": [x0, y0, z0, x1, ...] (mm), "min": [x, y,
// z], "max": [x, y, z]}: constant for a run, so made once.
std::string LayoutJson(const Layout& layout);

// {"error": TEXT}
std::string ErrorJson(const std::string& text);

}  // namespace host::serve
