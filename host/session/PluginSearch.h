// Finding a mode plug-in by name, so that an installed modehost runs
// `modehost render plasma` without a path: an argument with a '/' or ending
// in ".so" (any case) names a file and is kept as it is; any other is a
// plug-in name, looked up as NAME.so in the plug-in folders, in this order:
//   - those of MODEHOST_PLUGIN_PATH (':'-separated, empty entries ignored);
//   - the folder the plug-ins are installed in, found from where the
//     modehost executable itself is (<prefix>/bin beside
//     <prefix>/lib/<triplet>/plasma), so a moved installation still works.
// The current folder is not searched for a name: `./plasma.so` says it.
//
// Ownership: plain values.
// Threads: [main-thread] (reads the environment and the file system).
// Errors: FindPlugin throws PluginError (host/session/Plugin.h) for a name
// that IsPluginNameText refuses, or one found in no folder; the message
// names the folders searched.
#pragma once

#include <string>
#include <vector>

namespace host {

// A plug-in given as a file: with a '/' or ending in ".so" (any case).
bool IsPluginPath(const std::string& plugin);
// A name a plug-in may have: letters, digits, '-', '_' and '.', not
// starting with '.'.
bool IsPluginNameText(const std::string& name);

// The folders above: MODEHOST_PLUGIN_PATH's value (may be null), then the
// installed folder, which is skipped when modehost's location is unknown.
std::vector<std::string> PluginFolders(const char* pluginPath);

// The file to load for `nameOrPath`: a path as given, or the first
// folder's NAME.so that is a regular file.
std::string FindPlugin(const std::string& nameOrPath, const std::vector<std::string>& folders);

// FindPlugin in this process's folders: MODEHOST_PLUGIN_PATH's, then the
// installed one. What modehost's plug-in argument and a show's "plugin" go
// through.
std::string LocatePlugin(const std::string& nameOrPath);

}  // namespace host
