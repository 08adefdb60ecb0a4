// What every modehost subcommand shares: the plug-in argument, --layout,
// --set and --run, opening the mode with them, and how a command reports a
// failure.
//
// --set and --run are kept in the order they were given on the command line,
// so a later setting can name one that an earlier change made appear.
//
// Ownership: OpenedMode owns the library, the layout and the session; the
// session is destroyed (leaving and destroying the mode) before the library
// is closed.
//
// Threads: [main-thread].
//
// Errors: OpenMode throws PluginError, LayoutError, SettingError (PresetError), or a
// CommandError for a mode whose CreateMode failed. A subcommand throws
// CommandError for a failure with its own exit status; main prints
// "modehost: MESSAGE" for every exception and exits non-zero.
#pragma once

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/layout/Layout.h"
#include "host/session/ModeSession.h"
#include "host/session/Plugin.h"
#include "host/session/Settings.h"

namespace host::cli {

inline constexpr const char* kPluginHelp =
    "the mode plug-in: a name such as plasma, looked up in the plug-in folders (MODEHOST_PLUGIN_PATH, then "
    "where modehost installs its plug-ins), or a shared library's path such as build/plasma.so";

// The plug-in argument's transform: a name becomes the file found for it
// (host/session/PluginSearch.h); a name found nowhere throws PluginError.
CLI::Validator PluginByName();

struct ModeOptions {
  std::string plugin;
  std::string layout = kDefaultLayout;
  std::vector<SettingAction> actions;
  std::string preset;  // a preset file applied before the actions; empty: none
};

// Adds the positional PLUGIN and --layout, --set, --run, --preset to `command`.
void AddModeOptions(CLI::App& command, ModeOptions& options);

struct OpenedMode {
  std::unique_ptr<Plugin> plugin;
  Layout layout;
  std::unique_ptr<ModeSession> session;
};

// Loads the plug-in, reads the layout, creates the mode and applies the
// preset (if any), then the settings and commands in order. The mode is not
// entered yet. Reading the layout gives up with host::Interrupted once *stop
// is set (stop may be null).
OpenedMode OpenMode(const ModeOptions& options, const std::atomic<bool>* stop = nullptr);

// Calls onEnter, naming the mode in the error if it fails.
void EnterMode(OpenedMode& mode);
// Calls onExit, naming the mode in the error if it fails.
void ExitMode(OpenedMode& mode);

class CommandError : public std::runtime_error {
 public:
  CommandError(const std::string& message, int status = 1) : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// The exit status of a run stopped by a signal: 128 + its number.
int SignalStatus(int signal);

}  // namespace host::cli
