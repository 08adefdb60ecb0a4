/*
 * Turns the text given for a plug-in into the path of a file to load. LocatePlugin reads the
 * environment, PluginFolders makes an ordered folder list from it and from the executable's place,
 * and FindPlugin takes the first folder that holds the file. A text that looks like a path skips
 * the search and is returned without a look at the disk.
 */
#include "host/session/PluginSearch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <string>

#include "host/session/Plugin.h"
#include "host/util/Text.h"

namespace host {
namespace {

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The folder of the running executable; empty when it cannot be read.
std::string ExecutableFolder() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  // readlink cuts a long path without an error, so a result that fills the whole buffer may be
  // incomplete and is refused.
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

bool IsPluginPath(const std::string& plugin) {
  return plugin.find('/') != std::string::npos || text::EndsWithNoCase(plugin, ".so");
}

// As '/' is not allowed, an accepted name stays a single path component when FindPlugin joins it
// to a folder. "my.mode-2" passes, ".hidden" does not.
bool IsPluginNameText(const std::string& name) {
  if (name.empty() || name[0] == '.') return false;
  for (const char c : name) {
    const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letterOrDigit && c != '-' && c != '_' && c != '.') return false;
  }
  return true;
}

std::vector<std::string> PluginFolders(const char* pluginPath) {
  std::vector<std::string> folders;
  const std::string list = pluginPath != nullptr ? pluginPath : "";
  std::size_t start = 0;
  // For "a::b" the passes see "a", an empty piece and "b", and the middle one is dropped. After
  // the last piece start becomes size + 1, which ends the loop.
  while (start <= list.size()) {
    const std::size_t colon = list.find(':', start);
    const std::size_t end = colon == std::string::npos ? list.size() : colon;
    if (end > start) folders.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  const std::string executable = ExecutableFolder();
  if (!executable.empty()) {
    // Named without the "bin/.." on the way, as messages and `info` show it.
    const std::string installed = executable + "/" MODEHOST_PLUGIN_DIR_FROM_BIN;
    // With a null buffer realpath allocates the result, hence the free below, which accepts null
    // too. It fails when the folder does not exist; the unresolved path is then kept, so that a
    // failed search still names it.
    char* resolved = ::realpath(installed.c_str(), nullptr);
    folders.push_back(resolved != nullptr ? resolved : installed);
    std::free(resolved);
  }
  return folders;
}

std::string FindPlugin(const std::string& nameOrPath, const std::vector<std::string>& folders) {
  if (IsPluginPath(nameOrPath)) return nameOrPath;
  const std::string where = "plug-in \"" + nameOrPath + "\"";
  if (!IsPluginNameText(nameOrPath)) {
    throw PluginError(where + ": neither a file (a path with '/' or a name ending in .so) nor a plug-in name "
                      "(letters, digits, '-', '_' and '.', not starting with '.')");
  }
  std::string searched;
  for (const std::string& folder : folders) {
    const std::string file = folder + "/" + nameOrPath + ".so";
    if (IsRegularFile(file)) return file;
    // Collects the folders that had no match, in search order, for the message below.
    searched += (searched.empty() ? "" : ", ") + folder;
  }
  throw PluginError(where + ": no " + nameOrPath + ".so in the plug-in folders (" +
                    (searched.empty() ? std::string("none") : searched) +
                    "); give the file's path or add its folder to MODEHOST_PLUGIN_PATH");
}

std::string LocatePlugin(const std::string& nameOrPath) {
  return FindPlugin(nameOrPath, PluginFolders(std::getenv("MODEHOST_PLUGIN_PATH")));
}

}  // namespace host
