#include "host/studio/PresetFolder.h"

#include <dirent.h>

#include <algorithm>

#include "host/picture/AtomicFile.h"
#include "host/session/Preset.h"

namespace host::studio {
namespace {

constexpr std::size_t kMaxNameBytes = 64;
constexpr const char* kSuffix = ".json";

}  // namespace

std::string PresetNameFault(const std::string& name) {
  if (name.empty()) return "a preset needs a name";
  if (name.size() > kMaxNameBytes) return "a preset name has at most " + std::to_string(kMaxNameBytes) + " bytes";
  if (name.front() == '.') return "a preset name may not start with \".\"";
  if (name.find("..") != std::string::npos) return "a preset name may not hold \"..\"";
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\') return "a preset name is a name, not a path: it may not hold \"/\" or \"\\\"";
    if (u < 0x20 || u == 0x7f) return "a preset name may not hold control characters";
  }
  return "";
}

std::string PresetFolder::PathOf(const std::string& name) const {
  if (!enabled()) throw PresetNameError("this show keeps no presets: it names no \"presets\" folder");
  const std::string fault = PresetNameFault(name);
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
    if (file.size() <= suffix.size() || file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    const std::string name = file.substr(0, file.size() - suffix.size());
    if (PresetNameFault(name).empty()) names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::string PresetFolder::Read(const std::string& name) const { return ReadPresetFile(PathOf(name)); }

void PresetFolder::Write(const std::string& name, const std::string& document) const {
  AtomicFile file(PathOf(name));
  if (!file.Write(document.data(), document.size())) file.FailWrite();
  file.Commit(AtomicFile::Durability::kSynced);
}

}  // namespace host::studio
