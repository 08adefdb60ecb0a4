// Writing a file so that it appears whole or not at all: the data goes to a
// temporary file in the same directory, which Commit renames over the
// destination. A run that fails, throws or is interrupted before Commit
// leaves the destination as it was and removes the temporary file; only a
// process killed outright (SIGKILL, a power cut) leaves one, which
// RemoveTemporaries finds by its name (".NAME.XXXXXX" beside NAME).
//
// Ownership: the AtomicFile owns the temporary file and its FILE*; the
// pointer from file() is valid until Commit or destruction.
//
// Threads: [thread-safe] for distinct files (Commit reads the process's
// umask from /proc, never by setting it).
//
// Errors: the constructor, Commit and Fail throw std::runtime_error
// "cannot write "PATH": REASON", the reason being the system's (e.g. "No
// space left on device") for a failed write.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace host {

class AtomicFile {
 public:
  explicit AtomicFile(const std::string& path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  std::FILE* file() const { return file_; }
  const std::string& path() const { return path_; }
  const std::string& temporaryPath() const { return temp_; }

  // Appends to the temporary file. False when the system refuses; the first
  // refusal's reason is kept for FailWrite and Commit.
  bool Write(const void* data, std::size_t size);
  // Throws for the failed Write.
  [[noreturn]] void FailWrite();
  // Throws "cannot write "PATH": REASON".
  [[noreturn]] void Fail(const std::string& reason);

  // kSynced: the data is on the disk before the rename and the rename before
  // Commit returns, so a crash or power cut leaves the old file or the new
  // one (a state file); kCached leaves that to the system (pictures).
  enum class Durability { kCached, kSynced };
  // Flushes, closes and renames. After a failure nothing is left behind.
  void Commit(Durability durability = Durability::kCached);

  // The file a directory entry is a temporary of (its name alone), or ""
  // when the entry is not named as this class names its temporaries.
  static std::string TemporaryOf(const std::string& entry);
  // Removes the temporaries in `folder` of the files whose names `ours`
  // accepts; returns their paths. A folder that cannot be read has none.
  static std::vector<std::string> RemoveTemporaries(const std::string& folder,
                                                    const std::function<bool(const std::string& name)>& ours);

 private:
  std::string path_;
  std::string temp_;
  std::FILE* file_ = nullptr;
  int writeError_ = 0;  // errno of the first failed write, 0 if none
};

}  // namespace host
