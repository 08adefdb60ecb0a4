// The one exception type of the show library: a show that cannot be read or
// run as written. It carries every fault found, not only the first, so a
// user fixes a file in one round; each fault is one line that names the zone
// and the place in the file:
//   zone "facade" (zones[0].outputs[1].gamma): gamma 0 is out of range: ...
//   fps: fps 0 is out of range: ...           (outside any zone)
//   zones[2].name: the name "a b" may hold ... (a zone without a valid name)
//   not valid JSON: ...                        (the document as a whole)
//
// Threads: [thread-safe] (a plain exception type).
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace host::show {

class ShowError : public std::runtime_error {
 public:
  explicit ShowError(std::vector<std::string> errors)
      : std::runtime_error(Join(errors)), errors_(std::move(errors)) {}
  explicit ShowError(const std::string& error) : ShowError(std::vector<std::string>{error}) {}

  // One line each, in the order of the file.
  const std::vector<std::string>& errors() const { return errors_; }

 private:
  static std::string Join(const std::vector<std::string>& errors) {
    std::string text;
    for (const std::string& e : errors) text += (text.empty() ? "" : "\n") + e;
    return text;
  }

  std::vector<std::string> errors_;
};

}  // namespace host::show
