/*
 * Output goes to a mkstemp temporary beside the destination and takes the destination's name only
 * by the rename in Commit. Write remembers the first errno, and Commit refuses to go on once one
 * is set. temp_ marks unfinished work: the constructor fills it, a successful rename clears it,
 * and the destructor unlinks whatever it still names, so each failing step only has to throw.
 * TemporaryOf undoes the constructor's naming, which lets RemoveTemporaries recognise leftovers of
 * earlier runs.
 */
#include "host/picture/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace host {
namespace {

// The process's umask without changing it (umask(2) can only set it, and
// setting it twice races with other threads creating files).
mode_t CurrentUmask() {
  if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr) {
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    }
    std::fclose(status);
    if (found) return static_cast<mode_t>(mask);
  }
  // Reached when /proc cannot be read or has no Umask line; files then come out as 0644.
  return 022;
}

// A rename survives a power cut only once the directory holding it is synced too. Returns 0 or an
// errno value, not -1.
int SyncFolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

// mkstemp's part of a temporary's name: six letters or digits.
constexpr std::size_t kUnique = 6;

}  // namespace

AtomicFile::AtomicFile(const std::string& path) : path_(path) {
  const std::size_t slash = path.rfind('/');
  // The temporary must share the destination's directory, because rename cannot cross file
  // systems.
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty()) Fail("not a file name");
  std::string pattern = dir + "." + base + "." + std::string(kUnique, 'X');
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = ::mkstemp(buffer.data());
  if (fd < 0) Fail(std::strerror(errno));
  temp_ = buffer.data();
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    // Saved first, since close and unlink may overwrite errno. The cleanup is done here because a
    // constructor that throws gets no destructor call.
    const int error = errno;
    ::close(fd);
    ::unlink(temp_.c_str());
    temp_.clear();
    Fail(std::strerror(error));
  }
}

AtomicFile::~AtomicFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

void AtomicFile::Fail(const std::string& reason) {
  throw std::runtime_error("cannot write \"" + path_ + "\": " + reason);
}

bool AtomicFile::Write(const void* data, std::size_t size) {
  if (file_ == nullptr || writeError_ != 0) return false;
  // Cleared so that a stale value is not taken for this write's reason; EIO stands in when the
  // library sets none.
  errno = 0;
  if (std::fwrite(data, 1, size, file_) == size) return true;
  writeError_ = errno != 0 ? errno : EIO;
  return false;
}

void AtomicFile::FailWrite() { Fail(std::strerror(writeError_ != 0 ? writeError_ : EIO)); }

void AtomicFile::Commit(Durability durability) {
  if (file_ == nullptr) Fail("already closed");
  if (writeError_ != 0) FailWrite();
  // mkstemp makes the file private; give it the mode a new file would get.
  const mode_t mask = CurrentUmask();
  const int fd = ::fileno(file_);
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
  int error = ok ? 0 : errno;
  // With a umask of 022 this gives 0666 & ~022 = 0644. It works on the open descriptor, so it has
  // to come before fclose.
  if (ok && ::fchmod(fd, 0666 & ~mask) != 0) ok = false, error = errno;
  if (ok && durability == Durability::kSynced && ::fsync(fd) != 0) ok = false, error = errno;
  std::FILE* f = file_;
  // Cleared before fclose so that the destructor cannot close the stream again if a later step
  // throws. temp_ stays set until the rename succeeds, so the destructor still removes the file.
  file_ = nullptr;
  if (std::fclose(f) != 0 && ok) ok = false, error = errno;
  if (ok && ::rename(temp_.c_str(), path_.c_str()) != 0) ok = false, error = errno;
  if (!ok) Fail(std::strerror(error ? error : EIO));
  temp_.clear();
  if (durability == Durability::kSynced) {
    // The rename has already happened, so a throw from here leaves the new file in place.
    if (const int folderError = SyncFolderOf(path_)) Fail(std::strerror(folderError));
  }
}

std::string AtomicFile::TemporaryOf(const std::string& entry) {
  // The shortest match is a dot, one character, a dot and six more. For ".cat.png.a1B2c3" (15
  // characters) the second dot is at index 8, and the substr below takes 7 characters from index
  // 1: "cat.png".
  if (entry.size() < 1 + 1 + 1 + kUnique || entry[0] != '.' || entry[entry.size() - kUnique - 1] != '.') return "";
  for (std::size_t i = entry.size() - kUnique; i < entry.size(); ++i) {
    if (!std::isalnum(static_cast<unsigned char>(entry[i]))) return "";
  }
  return entry.substr(1, entry.size() - kUnique - 2);
}

std::vector<std::string> AtomicFile::RemoveTemporaries(const std::string& folder,
                                                       const std::function<bool(const std::string& name)>& ours) {
  std::vector<std::string> removed;
  const std::string dir = folder.empty() ? "." : folder;
  DIR* entries = ::opendir(dir.c_str());
  if (entries == nullptr) return removed;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string name = TemporaryOf(entry->d_name);
    if (name.empty() || !ours(name)) continue;
    const std::string path = (folder.empty() ? "" : folder + (folder.back() == '/' ? "" : "/")) + entry->d_name;
    struct stat info {};
    // lstat does not follow links, so a symbolic link or directory with a matching name is left
    // alone. Only paths really unlinked are reported.
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::unlink(path.c_str()) == 0) {
      removed.push_back(path);
    }
  }
  ::closedir(entries);
  return removed;
}

}  // namespace host
