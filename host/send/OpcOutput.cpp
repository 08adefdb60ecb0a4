#include "host/send/OpcOutput.h"

#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "host/send/SendError.h"

namespace host::send {
namespace {

std::string ErrorText(int error) { return std::strerror(error); }

}  // namespace

OpcOutput::OpcOutput(Options options) : options_(std::move(options)) {
  blocks_ = PlanOpcMessages(options_.lights, options_.address.channel);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(options_.address.port);
  const int status = ::getaddrinfo(options_.address.host.c_str(), port.c_str(), &hints, &found);
  if (status != 0) {
    throw SendError("Open Pixel Control host \"" + options_.address.host +
                    "\" cannot be resolved: " + ::gai_strerror(status));
  }
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    sockaddr_storage storage{};
    std::memcpy(&storage, a->ai_addr, a->ai_addrlen);
    addresses_.push_back(storage);
    addressSizes_.push_back(a->ai_addrlen);
  }
  ::freeaddrinfo(found);
  if (addresses_.empty()) {
    throw SendError("Open Pixel Control host \"" + options_.address.host + "\" has no usable address");
  }
}

OpcOutput::~OpcOutput() {
  if (fd_ >= 0) ::close(fd_);
}

std::string OpcOutput::Describe() const {
  std::string text = "OPC " + host::send::Describe(options_.address);
  if (blocks_.size() > 1) text += "-" + std::to_string(blocks_.back().channel);
  return text;
}

void OpcOutput::Report(const std::string& line) const {
  if (options_.report) options_.report(Describe() + ": " + line);
}

void OpcOutput::StartConnect(SteadyClock::time_point now) {
  const sockaddr_storage& address = addresses_[nextAddress_];
  const socklen_t size = addressSizes_[nextAddress_];
  nextAddress_ = (nextAddress_ + 1) % addresses_.size();
  fd_ = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    Drop(ErrorText(errno), now);
    return;
  }
  const int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  since_ = now;
  state_ = State::Connecting;
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), size) == 0) {
    OnConnected();
  } else if (errno != EINPROGRESS) {
    Drop(ErrorText(errno), now);
  }
}

void OpcOutput::Drop(const std::string& why, SteadyClock::time_point now) {
  const bool wasConnected = state_ == State::Connected;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  state_ = State::Idle;
  if (pendingDone_ < pending_.size()) ++stats_.skipped;  // the frame being written is lost
  pending_.clear();
  pendingDone_ = 0;
  nextAttempt_ = now + options_.backoff.Next();
  if (!troubleReported_) {
    Report((wasConnected ? "connection lost (" : "cannot connect (") + why + "); retrying in the background");
    troubleReported_ = true;
  }
}

bool OpcOutput::Flush(SteadyClock::time_point now) {
  while (pendingDone_ < pending_.size()) {
    const ssize_t n = ::send(fd_, pending_.data() + pendingDone_, pending_.size() - pendingDone_,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      pendingDone_ += static_cast<std::size_t>(n);
      since_ = now;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    Drop(n < 0 ? ErrorText(errno) : "nothing written", now);
    return false;
  }
  if (!pending_.empty()) {
    ++stats_.sent;
    pending_.clear();
    pendingDone_ = 0;
  }
  return true;
}

void OpcOutput::OnConnected() {
  state_ = State::Connected;
  ++stats_.connections;
  options_.backoff.Reset();
  if (troubleReported_ || stats_.connections > 1) Report("connected");
  troubleReported_ = false;
}

void OpcOutput::Service(SteadyClock::time_point now) {
  if (state_ == State::Idle && now >= nextAttempt_) StartConnect(now);

  if (state_ == State::Connecting) {
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, 0) > 0) {
      int error = 0;
      socklen_t size = sizeof error;
      if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
      if (error == 0 && (p.revents & (POLLERR | POLLHUP)) != 0) error = ECONNREFUSED;
      if (error == 0) {
        OnConnected();
      } else {
        Drop(ErrorText(error), now);
      }
    } else if (now - since_ > options_.stallLimit) {
      Drop("no answer", now);
    }
  }

  if (state_ != State::Connected) return;
  // A controller has nothing to say; reading is how a closed or reset
  // connection shows itself before the next write.
  char discard[1024];
  for (int i = 0; i < 64; ++i) {
    const ssize_t n = ::recv(fd_, discard, sizeof discard, MSG_DONTWAIT);
    if (n > 0) continue;
    if (n == 0) {
      Drop("closed by the controller", now);
      return;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    Drop(ErrorText(errno), now);
    return;
  }
  if (pendingDone_ < pending_.size()) {
    if (!Flush(now)) return;
    if (pendingDone_ < pending_.size() && now - since_ > options_.stallLimit) {
      Drop("the controller stopped reading", now);
    }
  }
}

void OpcOutput::SendWire(const std::vector<uint8_t>& rgb, SteadyClock::time_point now) {
  Service(now);
  if (state_ != State::Connected || pendingDone_ < pending_.size()) {
    ++stats_.skipped;
    return;
  }
  pending_.clear();
  pendingDone_ = 0;
  AppendOpcMessages(blocks_, rgb, pending_);
  since_ = now;
  Flush(now);
}

void OpcOutput::Send(const OutputFrame& frame) {
  options_.correction.Apply(*frame.pixels, wire_);
  SendWire(wire_, frame.at);
}

}  // namespace host::send
