/*
 * Maps preset names to files in one folder and back. PathOf is the single way from a name to a
 * path and refuses faulty names by throwing; Read goes through it. List and RemoveStaleTemporaries
 * go the other way, from file names to preset names, and apply the same name rule, so they pass
 * over files that PathOf could not have named. An empty folder name turns presets off.
 */
#include "host/studio/PresetFolder.h"

#include <dirent.h>

#include <algorithm>

#include "host/picture/AtomicFile.h"
#include "host/session/Preset.h"
#include "host/show/PresetName.h"

namespace host::studio {
namespace {

constexpr const char* kSuffix = ".json";

}  // namespace

// The enabled() check must come first: folder_.back() needs a string that isn't empty. Folder
// "presets" and name "warm" give "presets/warm.json", and a folder already ending in a slash gets
// no second one.
std::string PresetFolder::PathOf(const std::string& name) const {
  if (!enabled()) throw PresetNameError("this show keeps no presets: it names no \"presets\" folder");
  const std::string fault = show::PresetNameFault(name);
  if (!fault.empty()) throw PresetNameError(fault);
  return folder_ + (folder_.back() == '/' ? "" : "/") + name + kSuffix;
}

std::vector<std::string> PresetFolder::List() const {
  std::vector<std::string> names;
  if (!enabled()) return names;
  DIR* dir = ::opendir(folder_.c_str());
  if (dir == nullptr) return names;
  const std::string suffix = kSuffix;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string file = entry->d_name;
    // The size test keeps the subtraction from wrapping round and drops a file called just
    // ".json", whose name would be empty.
    if (file.size() <= suffix.size() || file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    const std::string name = file.substr(0, file.size() - suffix.size());
    if (show::PresetNameFault(name).empty()) names.push_back(name);
  }
  ::closedir(dir);
  // readdir promises no order.
  std::sort(names.begin(), names.end());
  return names;
}

std::string PresetFolder::Read(const std::string& name) const { return ReadPresetFile(PathOf(name)); }

std::vector<std::string> PresetFolder::RemoveStaleTemporaries() const {
  if (!enabled()) return {};
  const std::string suffix = kSuffix;
  // The test is given the name of the file a temporary was meant for, so leftovers of other files
  // in the folder stay.
  return AtomicFile::RemoveTemporaries(folder_, [&suffix](const std::string& file) {
    return file.size() > suffix.size() && file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0 &&
           show::PresetNameFault(file.substr(0, file.size() - suffix.size())).empty();
  });
}

}  // namespace host::studio
