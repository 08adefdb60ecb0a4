// A stand-in for a pixel controller on 127.0.0.1: a listening TCP socket
// that accepts, reads Open Pixel Control messages and drops connections on
// demand, all non-blocking so a test drives it from its own loop.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace send_test {

inline sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
inline uint16_t FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(0);
  uint16_t port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    socklen_t size = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0) port = ntohs(a.sin_port);
  }
  if (fd >= 0) ::close(fd);
  return port;
}

// True when something accepts connections on the port.
inline bool Listening(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a = Loopback(port);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

struct OpcMessage {
  uint8_t channel;
  uint8_t command;
  std::vector<uint8_t> data;
};

class FakeController {
 public:
  // Listens on `port` (0: any free port).
  explicit FakeController(uint16_t port = 0) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = Loopback(port);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 4) != 0) {
      ::close(listener_);
      listener_ = -1;
      return;
    }
    socklen_t size = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size);
    port_ = ntohs(a.sin_port);
  }
  ~FakeController() {
    Drop(false);
    if (listener_ >= 0) ::close(listener_);
  }
  FakeController(const FakeController&) = delete;
  FakeController& operator=(const FakeController&) = delete;

  bool ok() const { return listener_ >= 0; }
  uint16_t port() const { return port_; }
  bool connected() const { return peer_ >= 0; }
  int accepted() const { return accepted_; }

  // Accepts a waiting connection and reads what has arrived; complete
  // messages are appended to `messages`. Stops reading while `reading` is
  // false, as a controller that hangs would.
  void Poll(bool reading = true) {
    if (peer_ < 0) {
      peer_ = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (peer_ >= 0) ++accepted_;
    }
    if (peer_ < 0 || !reading) return;
    uint8_t buffer[65536];
    for (;;) {
      const ssize_t n = ::recv(peer_, buffer, sizeof buffer, 0);
      if (n > 0) {
        bytes_.insert(bytes_.end(), buffer, buffer + n);
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) Drop(false);
      break;
    }
    std::size_t at = 0;
    while (bytes_.size() - at >= 4) {
      const std::size_t length = (std::size_t{bytes_[at + 2]} << 8) | bytes_[at + 3];
      if (bytes_.size() - at - 4 < length) break;
      messages.push_back({bytes_[at], bytes_[at + 1],
                          std::vector<uint8_t>(bytes_.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                               bytes_.begin() + static_cast<std::ptrdiff_t>(at + 4 + length))});
      at += 4 + length;
    }
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(at));
  }

  // Ends the current connection: closed in order, or reset (RST) as a
  // controller that loses power mid-stream does.
  void Drop(bool reset) {
    if (peer_ < 0) return;
    if (reset) {
      linger l{1, 0};
      ::setsockopt(peer_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    ::close(peer_);
    peer_ = -1;
    bytes_.clear();
  }

  std::vector<OpcMessage> messages;

 private:
  int listener_ = -1;
  int peer_ = -1;
  int accepted_ = 0;
  uint16_t port_ = 0;
  std::vector<uint8_t> bytes_;
};

}  // namespace send_test
