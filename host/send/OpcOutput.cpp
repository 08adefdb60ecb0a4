/*
 * Streams frames as Open Pixel Control messages over a non-blocking TCP socket, so a slow or
 * absent controller costs skipped frames instead of waiting. Service advances the link from idle
 * through connecting to connected, then drains input, continues a partial write and checks for
 * progress. SendWire and Flushed call it first and look at link_ afterwards, because it may have
 * dropped the connection. pending_ holds one frame at most, and a new one starts only after it is
 * written out. Failures of the link end in Drop, which closes the socket and schedules the next
 * attempt.
 */
#include "host/send/OpcOutput.h"

#include <netdb.h>
#include <linux/sockios.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "host/send/SendError.h"

namespace host::send {
namespace {

std::string ErrorText(int error) { return std::strerror(error); }

// Unacknowledged bytes of earlier frames that do not hold the next one up:
// about one Ethernet segment, the last odd one of a frame, whose
// acknowledgement a controller may delay until more data comes.
constexpr std::size_t kUnacknowledgedAllowance = 1500;

}  // namespace

OpcOutput::OpcOutput(Options options)
    : options_(std::move(options)),
      reconnection_(options_.backoff, options_.steadyAfter),
      correction_(options_.correction, options_.power, options_.lights) {
  blocks_ = PlanOpcMessages(options_.lights, options_.address.channel);
  addrinfo hints{};
  // Accepts IPv4 and IPv6 alike. The name is resolved only here; reconnections go through the
  // stored addresses.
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
    // Guards the memcpy below. The addresses are copied because freeaddrinfo releases the list.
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
  if (correction_.power() != nullptr && !correction_.power()->warning().empty()) {
    Report(correction_.power()->warning());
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
  // Advanced before the attempt, so a failure moves on to the next address: two addresses are
  // tried as 0, 1, 0 and so on.
  nextAddress_ = (nextAddress_ + 1) % addresses_.size();
  fd_ = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    Drop(ErrorText(errno), now);
    return;
  }
  // Turns off Nagle's algorithm, which could hold back a frame's last small segment until earlier
  // data is acknowledged.
  const int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // PollConnect measures stallLimit from here.
  since_ = now;
  link_ = Link::kConnecting;
  // A non-blocking connect normally reports EINPROGRESS and is left to PollConnect; it may also
  // succeed at once.
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), size) == 0) {
    OnConnected(now);
  } else if (errno != EINPROGRESS) {
    Drop(ErrorText(errno), now);
  }
}

void OpcOutput::PollConnect(SteadyClock::time_point now) {
  pollfd p{fd_, POLLOUT, 0};
  if (::poll(&p, 1, 0) > 0) {
    int error = 0;
    socklen_t size = sizeof error;
    // Being writable only says that the attempt has ended; SO_ERROR tells how.
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    // A hang-up without a stored error must not pass for a connection.
    if (error == 0 && (p.revents & (POLLERR | POLLHUP)) != 0) error = ECONNREFUSED;
    if (error == 0) {
      OnConnected(now);
    } else {
      Drop(ErrorText(error), now);
    }
  } else if (now - since_ > options_.stallLimit) {
    Drop("no answer", now);
  }
}

void OpcOutput::OnConnected(SteadyClock::time_point now) {
  link_ = Link::kConnected;
  ++stats_.connections;
  reconnection_.Connected(now);
  // The byte counts belong to one socket, so a new connection starts them from zero; progressAt_
  // likewise gets a full stallLimit.
  handed_ = 0;
  acknowledged_ = 0;
  progressAt_ = now;
}

void OpcOutput::Drop(const std::string& why, SteadyClock::time_point now) {
  // Read before link_ is reset, since it chooses between the two wordings below.
  const bool wasConnected = link_ == Link::kConnected;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  link_ = Link::kIdle;
  if (Writing() && pendingCounted_) ++stats_.skipped;  // the frame being written is lost
  // The rest of a partly written message would make no sense at the start of a new connection, so
  // it is discarded.
  pending_.clear();
  pendingDone_ = 0;
  const std::string what = (wasConnected ? "connection lost (" : "cannot connect (") + why + ")";
  const Reconnection::Failure failure = reconnection_.Failed(now, what);
  nextAttempt_ = failure.retryAt;
  if (failure.news) Report(what + "; retrying in the background");
}

OutputState OpcOutput::State() const {
  OutputState s;
  s.connected = connected();
  s.since = reconnection_.since();
  s.outages = reconnection_.outages();
  s.lastError = reconnection_.lastError();
  s.stats = stats_;
  s.power = correction_.LimitState();
  return s;
}

// SIOCOUTQ counts the bytes in the socket's send queue, whether unsent or sent and not yet
// acknowledged. No socket or a failed query reads as 0, as if nothing were waiting.
std::size_t OpcOutput::Unacknowledged() const {
  int bytes = 0;
  if (fd_ < 0 || ::ioctl(fd_, SIOCOUTQ, &bytes) != 0 || bytes < 0) return 0;
  return static_cast<std::size_t>(bytes);
}

std::size_t OpcOutput::Queued() const {
  if (link_ != Link::kConnected) return 0;
  // For a 900-byte frame with 400 bytes handed to the socket and 300 of them unacknowledged, this
  // gives 500 + 300 = 800.
  return (pending_.size() - pendingDone_) + Unacknowledged();
}

// False means that the connection was dropped. True does not mean that all is written: a full
// socket buffer also returns true, and the rest stays in pending_ for the next Service.
bool OpcOutput::Flush(SteadyClock::time_point now) {
  while (Writing()) {
    const ssize_t n = ::send(fd_, pending_.data() + pendingDone_, pending_.size() - pendingDone_,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      pendingDone_ += static_cast<std::size_t>(n);
      handed_ += static_cast<uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    Drop(n < 0 ? ErrorText(errno) : "nothing written", now);
    return false;
  }
  // An empty pending_ means no frame has just been completed, so nothing is counted twice.
  if (!pending_.empty()) {
    if (pendingCounted_) {
      ++stats_.sent;
      if (reconnection_.Carried(now)) Report("connected");
    }
    pending_.clear();
    pendingDone_ = 0;
  }
  return true;
}

// A controller has nothing to say; reading is how a closed or reset
// connection shows itself before the next write.
bool OpcOutput::DrainInput(SteadyClock::time_point now) {
  char discard[1024];
  // At most 64 reads of 1024 bytes per call, so a controller that keeps sending cannot hold the
  // loop here.
  for (int i = 0; i < 64; ++i) {
    const ssize_t n = ::recv(fd_, discard, sizeof discard, MSG_DONTWAIT);
    if (n > 0) continue;
    // A recv of 0 is the peer's orderly close.
    if (n == 0) {
      Drop("closed by the controller", now);
      return false;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    Drop(ErrorText(errno), now);
    return false;
  }
  return true;
}

// A controller that takes nothing of what waits for it for stallLimit is
// given up, so a hung one is noticed and tried again.
void OpcOutput::CheckProgress(SteadyClock::time_point now) {
  const uint64_t unacknowledged = Unacknowledged();
  // With 5000 bytes handed over and 2000 unacknowledged, 3000 are acknowledged. The min keeps the
  // subtraction from wrapping.
  const uint64_t acknowledged = handed_ - std::min<uint64_t>(handed_, unacknowledged);
  // An idle connection renews the time as well, so a frame sent after a long pause gets the full
  // stallLimit.
  if ((unacknowledged == 0 && !Writing()) || acknowledged > acknowledged_) {
    acknowledged_ = acknowledged;
    progressAt_ = now;
  } else if (now - progressAt_ > options_.stallLimit) {
    Drop("the controller stopped reading", now);
  }
}

// Each step tests link_ afresh because the one before may have changed it: a connection made here
// is used in the same call, and a dropped one ends it.
void OpcOutput::Service(SteadyClock::time_point now) {
  if (link_ == Link::kIdle && now >= nextAttempt_) StartConnect(now);
  if (link_ == Link::kConnecting) PollConnect(now);
  if (link_ != Link::kConnected || !DrainInput(now)) return;
  if (Writing() && !Flush(now)) return;
  CheckProgress(now);
}

// Call only when no frame is partly written: clearing pending_ in the middle of a message would
// leave the controller reading the next header as colour data. What the socket does not take now
// is written by later Service calls.
void OpcOutput::Start(const std::vector<uint8_t>& rgb, bool counted, SteadyClock::time_point now) {
  pending_.clear();
  pendingDone_ = 0;
  pendingCounted_ = counted;
  AppendOpcMessages(blocks_, rgb, pending_);
  Flush(now);
}

void OpcOutput::SendWire(const std::vector<uint8_t>& rgb, SteadyClock::time_point now) {
  Service(now);
  if (link_ != Link::kConnected) {
    ++stats_.skipped;
  } else if (Writing() || Unacknowledged() > kUnacknowledgedAllowance) {
    // The frame is dropped, not queued, so the lights do not fall behind. With 1200 bytes
    // unacknowledged and nothing left to write a frame still goes out; with 1600 it does not. slow
    // counts a part of skipped.
    ++stats_.skipped;
    ++stats_.slow;
  } else {
    Start(rgb, /*counted=*/true, now);
  }
}

void OpcOutput::Send(const OutputFrame& frame) {
  if (const std::optional<std::string> news = correction_.Apply(frame, wire_)) Report(*news);
  SendWire(wire_, frame.at);
}

void OpcOutput::Finish(const OutputFrame* last, SteadyClock::time_point now) {
  lastWaiting_ = last != nullptr;
  // Corrected now into a buffer of its own, so the caller's frame is not needed once this returns;
  // Flushed sends it when the frame before it is written out.
  if (lastWaiting_) correction_.ApplyLast(*last, last_);
  Service(now);
}

// The last frame need not wait for the controller to acknowledge earlier
// ones: nothing comes after it to be kept fresh.
bool OpcOutput::Flushed(SteadyClock::time_point now) {
  Service(now);
  // An attempt under way may still succeed and is bounded by stallLimit. An idle link counts as
  // finished, so the end of a run does not wait for retries.
  if (link_ == Link::kConnecting) return false;
  if (link_ != Link::kConnected) return true;
  if (!Writing() && lastWaiting_) {
    // Cleared before Start, so repeated polling sends the last frame only once.
    lastWaiting_ = false;
    Start(last_, /*counted=*/false, now);
  }
  // Start may have dropped the link, which also ends the wait. True on a live link means that the
  // socket has taken all bytes, not that the controller has acknowledged them.
  return link_ != Link::kConnected || !Writing();
}

}  // namespace host::send
