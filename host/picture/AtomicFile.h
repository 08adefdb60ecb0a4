// Writing a file so that it appears whole or not at all: the data goes to a
// temporary file in the same directory, which Commit renames over the
// destination. A run that fails, throws or is interrupted before Commit
// leaves the destination as it was and removes the temporary file.
//
// Ownership: the AtomicFile owns the temporary file and its FILE*; the
// pointer from file() is valid until Commit or destruction.
//
// Threads: [main-thread] (Commit reads the process's umask).
//
// Errors: the constructor and Commit throw std::runtime_error
// "cannot write "PATH": REASON".
#pragma once

#include <cstdio>
#include <string>

namespace host {

class AtomicFile {
 public:
  explicit AtomicFile(const std::string& path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  std::FILE* file() const { return file_; }
  const std::string& temporaryPath() const { return temp_; }
  // Flushes, closes and renames. After a failure nothing is left behind.
  void Commit();

 private:
  [[noreturn]] void Fail(const std::string& reason);
  std::string path_;
  std::string temp_;
  std::FILE* file_ = nullptr;
};

}  // namespace host
