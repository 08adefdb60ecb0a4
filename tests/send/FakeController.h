// A stand-in for a pixel controller on 127.0.0.1: a listening TCP socket
// that accepts, reads Open Pixel Control messages and drops connections on
// demand, all non-blocking so a test drives it from its own loop.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/support/HeldPort.h"

namespace send_test {

struct OpcMessage {
  uint8_t channel;
  uint8_t command;
  std::vector<uint8_t> data;
};

class FakeController {
 public:
  // Listens on `port` (0: any free port). A `receiveBuffer` of bytes (0:
  // the system's) makes it a controller with little memory: what it has not
  // read yet holds up the sender as soon as that much waits.
  explicit FakeController(uint16_t port = 0, int receiveBuffer = 0) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // On the listener, before listen(): the accepted sockets inherit it and
    // the window is sized for it from the handshake on.
    if (receiveBuffer > 0) ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a = test_support::Loopback(port);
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
  void Poll(bool reading = true) { Read(reading ? SIZE_MAX : 0); }

  // As Poll, reading at most `most` bytes, as a slow controller would.
  void Read(std::size_t most) {
    if (peer_ < 0) {
      peer_ = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (peer_ >= 0) ++accepted_;
    }
    if (peer_ < 0 || most == 0) return;
    uint8_t buffer[65536];
    bool ended = false;
    while (most > 0) {
      const ssize_t n = ::recv(peer_, buffer, std::min(sizeof buffer, most), 0);
      if (n > 0) {
        bytes_.insert(bytes_.end(), buffer, buffer + n);
        most -= static_cast<std::size_t>(n);
        continue;
      }
      ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
      break;
    }
    Parse();
    // What came just before the end still counts; a cut message does not.
    if (ended) Drop(false);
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

  // The size of the connection's receive buffer as the kernel keeps it
  // (twice what was asked for, for its bookkeeping): an upper bound of the
  // bytes that can wait in it.
  std::size_t ReceiveBuffer() const {
    int n = 0;
    socklen_t size = sizeof n;
    return peer_ >= 0 && ::getsockopt(peer_, SOL_SOCKET, SO_RCVBUF, &n, &size) == 0 && n > 0
               ? static_cast<std::size_t>(n)
               : 0;
  }

  // Bytes that have arrived and wait to be read, in the kernel.
  std::size_t Waiting() const {
    int n = 0;
    return peer_ >= 0 && ::ioctl(peer_, FIONREAD, &n) == 0 && n > 0 ? static_cast<std::size_t>(n) : 0;
  }

  std::vector<OpcMessage> messages;

 private:
  void Parse() {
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

  int listener_ = -1;
  int peer_ = -1;
  int accepted_ = 0;
  uint16_t port_ = 0;
  std::vector<uint8_t> bytes_;
};

}  // namespace send_test
