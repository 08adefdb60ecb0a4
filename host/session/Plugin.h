// Loading a mode plug-in the way a lighting-control host does: the shared
// library is opened with RTLD_NOW | RTLD_LOCAL and its two exported C
// functions, CreateMode and DestroyMode, are looked up.
//
// Ownership: a Plugin owns the library handle and closes it when destroyed;
// every mode created through its factory must be destroyed (through the same
// factory) before that. ModeSession (host/ModeSession.h) keeps to this when
// the Plugin outlives the session.
//
// Threads: [main-thread] loading and unloading; the factory's functions are
// the plug-in's and follow its rules.
//
// Errors: the constructor throws PluginError (a std::runtime_error) naming
// the file and what is wrong: no such file, not a shared library (with the
// loader's reason), or a missing function.
#pragma once

#include <stdexcept>
#include <string>

#include "framework/Mode.h"

namespace host {

class PluginError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The two functions through which a host obtains and disposes of a mode.
// Tests may fill it with functions of their own instead of a library's.
struct ModeFactory {
  Mode* (*create)(ParametersController&) = nullptr;
  void (*destroy)(Mode*) = nullptr;
};

class Plugin {
 public:
  explicit Plugin(const std::string& path);
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  const ModeFactory& factory() const { return factory_; }
  const std::string& path() const { return path_; }
  // The address the library exports under `name`, null if it exports none:
  // for optional entry points, and for tests that check what is exported.
  void* Symbol(const char* name) const;

 private:
  std::string path_;
  void* handle_ = nullptr;
  ModeFactory factory_;
};

}  // namespace host
