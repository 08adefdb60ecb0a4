// Named presets kept on the server, in the folder a show names: one file
// NAME.json per preset. A name is a name, never a path (PresetName.h: the
// same rule as for MQTT), so no name reaches outside the folder.
//
// Threads: [thread-safe] (each call works on the file system alone; two
// writers of one name leave one whole file, the later).
// A preset is written where PathOf says, by the studio's FileWriter, which
// writes every file the studio keeps.
//
// Errors: PresetNameError for a refused name; Read throws PresetError for a
// file that cannot be read; List and RemoveStaleTemporaries throw nothing
// (a missing folder lists none).
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace host::studio {

class PresetNameError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

class PresetFolder {
 public:
  explicit PresetFolder(std::string folder) : folder_(std::move(folder)) {}

  bool enabled() const { return !folder_.empty(); }
  const std::string& folder() const { return folder_; }
  // The names, sorted.
  std::vector<std::string> List() const;
  std::string Read(const std::string& name) const;
  std::string PathOf(const std::string& name) const;
  // The temporaries a write of a preset killed midway left (FileWriter.h).
  std::vector<std::string> RemoveStaleTemporaries() const;

 private:

  std::string folder_;
};

}  // namespace host::studio
