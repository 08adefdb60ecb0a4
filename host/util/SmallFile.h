// Reading a small text file whole (a preset, a show) with a bound on its
// size, so that a wrong path to a huge file fails at once instead of filling
// memory. A fault's message is `prefix` (the caller's way of naming the
// file, e.g. `preset file "x.json": `) and one of
//   cannot be opened
//   larger than 1048576 bytes
//   cannot be read
//
// Threads: [thread-safe]. Errors: throws Error(message), the caller's own
// exception type (constructible from a std::string).
#pragma once

#include <cstddef>
#include <fstream>
#include <string>

namespace host {

template <typename Error>
std::string ReadSmallFile(const std::string& path, std::size_t limit, const std::string& prefix) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error(prefix + "cannot be opened");
  std::string text;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (text.size() > limit) throw Error(prefix + "larger than " + std::to_string(limit) + " bytes");
  }
  if (in.bad()) throw Error(prefix + "cannot be read");
  return text;
}

}  // namespace host
