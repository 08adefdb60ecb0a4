/*
 * Hands documents from any calling thread to one background thread through a queue guarded by
 * mutex_. Offer and Write add jobs, Loop takes them from the front, writes each file with the lock
 * released and reports through the job's callback. One condition variable serves both directions:
 * it wakes Loop when there is work or a stop, and Drain when a job is finished.
 */
#include "host/studio/FileWriter.h"

#include <exception>
#include <utility>

#include "host/picture/AtomicFile.h"

namespace host::studio {

// thread_ is declared last in the class, so the mutex, the queue and the flags exist before Loop
// first touches them.
FileWriter::FileWriter() : thread_([this] { Loop(); }) {}

// Loop returns only on an empty queue, so the join lasts until the waiting jobs have been tried.
FileWriter::~FileWriter() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void FileWriter::Offer(std::string path, std::string document, Done done) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    bool replaced = false;
    // A replaced job keeps its place in the queue. The job being written has already left
    // waiting_, so a newer document for that path becomes a job of its own.
    for (Job& job : waiting_) {
      if (job.replaceable && job.path == path) {
        job.document = std::move(document);
        job.done = std::move(done);
        replaced = true;
        break;
      }
    }
    if (!replaced) waiting_.push_back({std::move(path), std::move(document), std::move(done), true});
  }
  wake_.notify_all();
}

bool FileWriter::Write(std::string path, std::string document, Done done) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::size_t writes = 0;
    // Offers don't count towards the limit: with 63 Writes and 5 Offers waiting, one more Write is
    // still taken.
    for (const Job& job : waiting_) writes += !job.replaceable;
    if (writes >= kMaxWrites) return false;
    waiting_.push_back({std::move(path), std::move(document), std::move(done), false});
  }
  wake_.notify_all();
  return true;
}

void FileWriter::Drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  // An empty queue is not enough, since Loop removes a job before it writes it; writing_ covers
  // that gap.
  wake_.wait(lock, [this] { return waiting_.empty() && !writing_; });
}

void FileWriter::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return !waiting_.empty() || stop_; });
    if (waiting_.empty()) return;  // stopping, and everything is written
    const Job job = std::move(waiting_.front());
    waiting_.pop_front();
    writing_ = true;
    lock.unlock();
    std::string error;
    try {
      AtomicFile file(job.path);
      if (!file.Write(job.document.data(), job.document.size())) file.FailWrite();
      file.Commit(AtomicFile::Durability::kSynced);
    } catch (const std::exception& e) {
      error = e.what();
    }
    // Runs unlocked, so the callback may call Offer or Write. It must not call Drain, which would
    // wait for the writing_ flag that is cleared only after the callback returns.
    if (job.done) job.done(error);
    lock.lock();
    writing_ = false;
    wake_.notify_all();
  }
}

std::vector<std::string> RemoveStaleTemporaries(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return AtomicFile::RemoveTemporaries(folder, [&name](const std::string& of) { return of == name; });
}

}  // namespace host::studio
