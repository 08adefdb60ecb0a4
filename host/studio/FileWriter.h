// The files the studio keeps (the live state, a zone's preset file, the
// named presets) written on a thread of its own, so the frame loop never
// waits for the disk. Each write is atomic and synced (AtomicFile: a
// temporary file beside the file, synced, renamed over it, the folder
// synced), so a crash or SIGKILL leaves the old file or the new one, never
// a torn one; what such a kill leaves is a temporary, which
// RemoveStaleTemporaries takes away at the next start.
//
// Two kinds of write, done in the order they came:
//   Offer  the newest document for a file; one still waiting for the same
//          file is replaced (the live state: only the newest counts), and
//          the replaced one's `done` is never called;
//   Write  a document someone waits for (a request's answer): `done` is
//          called once the file is on the disk, or with the error text.
// At most kMaxWrites Writes wait; Write refuses more.
//
// Ownership: owns its thread; writes what is still waiting when destroyed.
// Threads: [thread-safe] Offer, Write, Drain (one mutex guards the waiting
// writes); `done` runs on the writer's thread.
// Errors: none thrown; a failed write is `done`'s error text, "cannot write
// "PATH": REASON".
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace host::studio {

class FileWriter {
 public:
  // `error` empty: written.
  using Done = std::function<void(const std::string& error)>;
  static constexpr std::size_t kMaxWrites = 64;

  FileWriter();
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  void Offer(std::string path, std::string document, Done done);
  // False (and `done` not called) when kMaxWrites already wait.
  bool Write(std::string path, std::string document, Done done);
  // Waits until everything offered and written so far is done (tests, the
  // end of a run).
  void Drain();

 private:
  struct Job {
    std::string path, document;
    Done done;
    bool replaceable = false;
  };
  void Loop();

  std::mutex mutex_;  // guards the four below
  std::condition_variable wake_;
  std::deque<Job> waiting_;
  bool writing_ = false;
  bool stop_ = false;
  std::thread thread_;
};

// Takes away the temporary files AtomicFile leaves for `path` when its
// writer is killed mid-write (".NAME.XXXXXX" beside it), and only those;
// returns the paths it removed. [thread-safe]; call it before the first
// write of the file.
std::vector<std::string> RemoveStaleTemporaries(const std::string& path);

}  // namespace host::studio
