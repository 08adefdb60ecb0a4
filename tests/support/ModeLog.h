// The test mode (fixtures/test_mode.h) inside the unit tests: every call of
// the host is logged in memory, and a test names the step at which it fails.
#pragma once

#include <string>
#include <vector>

#include "host/session/Plugin.h"
#include "tests/host/fixtures/test_mode.h"

namespace test_support {

struct ModeLog {
  std::vector<std::string> calls;
  std::string failAt;  // "create", "enter", "frame", "exit"
};

inline ModeLog& Log() {
  static ModeLog log;
  return log;
}

inline Mode* CreateLoggedTestMode(ParametersController& c) {
  TestModeHooks hooks;
  hooks.note = [](const std::string& line) { Log().calls.push_back(line); };
  hooks.failsAt = [](const std::string& step) { return Log().failAt == step; };
  return new TestMode(c, hooks);
}
inline void DestroyLoggedTestMode(Mode* m) { delete m; }

// A factory of logged test modes; the log starts empty.
inline host::ModeFactory TestModeFactory() {
  Log() = ModeLog{};
  host::ModeFactory f;
  f.create = CreateLoggedTestMode;
  f.destroy = DestroyLoggedTestMode;
  return f;
}

}  // namespace test_support
