/*
 * Turns a layout description into points by handing it to ParseExpression with a context made of
 * the stop flag and the folder, and turns finished points into the pixels of a zone. The
 * layout_detail part holds what the parsers share: a bounded file read that can be stopped, the
 * limits on light count and coordinates, and the step from a byte offset to a line and column.
 * Nothing is kept between calls, and faults leave as LayoutError.
 */
#include "host/layout/Layout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>
#include <algorithm>

#include "host/layout/LayoutParsers.h"
#include "host/util/Interrupted.h"
#include "host/util/Text.h"

namespace host {
namespace {

// Files larger than this cannot hold a sane layout and are not read.
constexpr std::size_t kMaxFileBytes = std::size_t{256} * 1024 * 1024;
// Bytes read between two looks at the stop request.
constexpr std::size_t kReadChunk = std::size_t{1} << 20;

// Owns the file number, so each throw in ReadFile still closes it. Copying is deleted because two
// owners would close the same number twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

[[noreturn]] void TooLarge(const std::string& where) {
  throw LayoutError(where + ": larger than " + std::to_string(kMaxFileBytes / (1024 * 1024)) + " MiB");
}

}  // namespace

Layout ParseLayout(const std::string& description) { return ParseLayout(description, nullptr); }

Layout ParseLayout(const std::string& description, const std::atomic<bool>* stop) {
  return ParseLayout(description, stop, "");
}

Layout ParseLayout(const std::string& description, const std::atomic<bool>* stop, const std::string& folder) {
  layout_detail::Context context;
  context.stop = stop;
  context.folder = folder;
  return layout_detail::ParseExpression(description, context);
}

Zone BuildZone(const Layout& layout) {
  Zone zone;
  zone.pixels.resize(layout.points.size());
  for (std::size_t i = 0; i < layout.points.size(); ++i) {
    pixel& p = zone.pixels[i];
    // Must come before the coordinates, which it would otherwise wipe. It writes raw bytes, so
    // pixel has to stay a plain struct.
    std::memset(&p, 0, sizeof p);
    p.x = static_cast<float>(layout.points[i].x);
    p.y = static_cast<float>(layout.points[i].y);
    p.z = static_cast<float>(layout.points[i].z);
  }
  return zone;
}

namespace layout_detail {

std::string ReadFile(const std::string& where, const std::string& path, const std::atomic<bool>* stop) {
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) throw LayoutError(where + ": cannot open: " + std::strerror(errno));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) throw LayoutError(where + ": cannot read: " + std::strerror(errno));
  // Opening a directory read-only succeeds, so it is caught here.
  if (S_ISDIR(info.st_mode)) throw LayoutError(where + ": cannot read: " + std::strerror(EISDIR));
  // Refused by its size before a byte is read; a pipe is bounded as it comes.
  if (S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) > kMaxFileBytes) TooLarge(where);
  // A regular file is read straight into a string of its size.
  std::string text(S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0, '\0');
  std::size_t size = 0;
  // A read may bring fewer bytes than asked, so the loop goes on from `size`.
  while (size < text.size()) {
    ThrowIfStopped(stop);
    const ssize_t got = ::read(file.get(), &text[size], std::min(kReadChunk, text.size() - size));
    // A signal cut the read short; the retry passes the stop check again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw LayoutError(where + ": cannot read: " + std::strerror(errno));
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  // Cuts the zero bytes left at the end when the file shrank after fstat.
  text.resize(size);
  // What a pipe brings, or a file that grew since.
  std::vector<char> buffer(65536);
  for (;;) {
    ThrowIfStopped(stop);
    const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw LayoutError(where + ": cannot read: " + std::strerror(errno));
    if (got == 0) break;
    // Tested before the append, so the text never outgrows the limit.
    if (text.size() + static_cast<std::size_t>(got) > kMaxFileBytes) TooLarge(where);
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return text;
}

// Callers that already know there are too many lights pass kMaxLights + 1 to get this message;
// exactly kMaxLights passes.
void CheckCount(const std::string& where, std::size_t count) {
  if (count == 0) throw LayoutError(where + ": the layout is empty");
  if (count > kMaxLights) {
    throw LayoutError(where + ": more than " + std::to_string(kMaxLights) + " lights");
  }
}

bool CoordinateInRange(double value) { return std::isfinite(value) && std::fabs(value) <= kMaxCoordinate; }

std::string OutOfRangeText(const char* axis) {
  return std::string(axis) + " is out of range (at most 1e9 mm from the origin)";
}

std::string TextPlace(const std::string& text, std::size_t offset) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace layout_detail
}  // namespace host
