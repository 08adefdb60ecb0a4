/*
 * Sends corrected frames to the OLA daemon through a streaming client and, at the end of a run,
 * asks over a second connection whether the daemon holds the last one. Send corrects into wire_
 * and hands it to SendWire, which connects if need be, writes every span and counts the frame as
 * sent or skipped. A failed write goes through Lost, which sets the earliest time of the next
 * attempt. Finish leaves the closing frame in wire_ and sets confirming_; Flushed is then polled
 * and compares the end of wire_ with the daemon's answers.
 */
#include "host/send/OlaOutput.h"

#include <ola/Callback.h>
#include <ola/DmxBuffer.h>
#include <ola/client/OlaClient.h>
#include <ola/client/StreamingClient.h>
#include <ola/io/SelectServer.h>
#include <ola/network/IPV4Address.h>
#include <ola/network/SocketAddress.h>
#include <ola/network/TCPSocket.h>

#include <algorithm>
#include <chrono>
#include <utility>


namespace host::send {

// Keeps the OLA types out of the header. The one buffer is refilled for each universe in turn.
struct OlaOutput::Client {
  ola::client::StreamingClient streaming;
  ola::DmxBuffer buffer;
  explicit Client(const ola::client::StreamingClient::Options& options) : streaming(options) {}
};

// Asks the daemon, on a connection of its own, what a universe holds.
class OlaOutput::Check {
 public:
  // Longest time the destructor waits for an answer still on its way.
  static constexpr std::chrono::milliseconds kLastAnswerWait{200};

  explicit Check(uint16_t port) {
    socket_.reset(ola::network::TCPSocket::Connect(
        ola::network::IPV4SocketAddress(ola::network::IPV4Address::Loopback(), port)));
    if (!socket_) return;
    client_ = std::make_unique<ola::client::OlaClient>(socket_.get());
    if (!client_->Setup()) {
      // Without a client ok() is false, and Flushed then stops waiting for a confirmation.
      client_.reset();
      return;
    }
    select_.AddReadDescriptor(socket_.get());
  }
  ~Check() {
    if (!client_) return;
    // The client frees a request only when its answer comes: give one still
    // on its way a short while (the daemon answers within milliseconds).
    const auto giveUp = std::chrono::steady_clock::now() + kLastAnswerWait;
    while (asking_ && std::chrono::steady_clock::now() < giveUp) select_.RunOnce(ola::TimeInterval(0, 5000));
    select_.RemoveReadDescriptor(socket_.get());
    client_->Stop();
  }
  Check(const Check&) = delete;
  Check& operator=(const Check&) = delete;

  bool ok() const { return client_ != nullptr; }

  // Never waits: asks (again, once the last answer came) and handles what
  // has arrived. True once an answer showed `expected` at the universe's
  // start.
  bool Holds(uint32_t universe, const uint8_t* expected, std::size_t size) {
    // One request is open at a time. The expected bytes are copied because the answer usually
    // arrives during a later call and is compared with what was wanted when the question was
    // asked.
    if (!asking_) {
      asking_ = true;
      expected_.assign(expected, expected + size);
      client_->FetchDMX(universe, ola::NewSingleCallback(this, &Check::OnDmx));
    }
    // A zero timeout handles what is ready and returns, so the caller's loop is not held up.
    select_.RunOnce(ola::TimeInterval(0, 0));
    return held_;
  }

 private:
  // Runs inside RunOnce, from Holds or from the destructor's wait. Clearing asking_ lets the next
  // Holds ask again after a mismatch or a failed request.
  void OnDmx(const ola::client::Result& result, const ola::client::DMXMetadata&, const ola::DmxBuffer& data) {
    asking_ = false;
    // The size test comes before std::equal, which would otherwise read past a shorter answer.
    // Channels beyond the expected ones are ignored.
    held_ = result.Success() && data.Size() >= expected_.size() &&
            std::equal(expected_.begin(), expected_.end(), data.GetRaw());
  }

  // Members are destroyed in reverse order, so the client goes before the socket it holds a
  // pointer to. Keep this order.
  ola::io::SelectServer select_;
  std::unique_ptr<ola::network::TCPSocket> socket_;
  std::unique_ptr<ola::client::OlaClient> client_;
  std::vector<uint8_t> expected_;
  bool asking_ = false;
  bool held_ = false;
};

OlaOutput::OlaOutput(Options options)
    : options_(std::move(options)),
      reconnection_(options_.backoff, options_.steadyAfter),
      correction_(options_.correction, options_.power, options_.lights) {
  spans_ = PlanUniverses(options_.firstUniverse, options_.lights);
  ola::client::StreamingClient::Options clientOptions;
  clientOptions.auto_start = false;  // never launch a daemon with default settings behind the user's back
  clientOptions.server_port = options_.port;
  client_ = std::make_unique<Client>(clientOptions);
  // Report names the universes through Describe, so spans_ must be planned before this.
  if (correction_.power() != nullptr && !correction_.power()->warning().empty()) {
    Report(correction_.power()->warning());
  }
}

OlaOutput::~OlaOutput() {
  // After Lost the client is already stopped, so only a live connection is closed here.
  if (connected_) client_->streaming.Stop();
}

bool OlaOutput::Connect(SteadyClock::time_point now) {
  connected_ = client_->streaming.Setup();
  if (connected_) {
    ++stats_.connections;
    reconnection_.Connected(now);
  }
  return connected_;
}

bool OlaOutput::Reconnect(SteadyClock::time_point now) {
  // nextAttempt_ starts at the clock's epoch, which lets the first frame try at once; after a
  // failure, frames before the retry time return here without touching the network.
  if (now < nextAttempt_) return false;
  if (Connect(now)) return true;
  const Reconnection::Failure failure = reconnection_.Failed(now, "no daemon answers");
  nextAttempt_ = failure.retryAt;
  if (failure.news) Report("no daemon answers (start olad, or the ola service); retrying in the background");
  return false;
}

void OlaOutput::Lost(SteadyClock::time_point now) {
  // The same client object is set up again at the next attempt, so its broken connection is
  // stopped first.
  client_->streaming.Stop();
  connected_ = false;
  const Reconnection::Failure failure = reconnection_.Failed(now, "lost the daemon");
  nextAttempt_ = failure.retryAt;
  if (failure.news) Report("lost the daemon; retrying in the background");
}

OutputState OlaOutput::State() const {
  OutputState s;
  s.connected = connected_;
  s.since = reconnection_.since();
  s.outages = reconnection_.outages();
  s.lastError = reconnection_.lastError();
  s.stats = stats_;
  s.power = correction_.LimitState();
  return s;
}

void OlaOutput::Report(const std::string& line) const {
  if (options_.report) options_.report(Describe() + ": " + line);
}

std::string OlaOutput::Describe() const {
  std::string text = "OLA universe";
  if (spans_.size() > 1) {
    text += "s " + std::to_string(spans_.front().universe) + "-" + std::to_string(spans_.back().universe);
  } else {
    // A zone without lights has no spans, so the configured first universe is named instead.
    text += " " + std::to_string(spans_.empty() ? options_.firstUniverse : spans_.front().universe);
  }
  return text + " on 127.0.0.1:" + std::to_string(options_.port);
}

// Stops at the first universe that fails, when earlier ones may already have gone out. A frame
// shorter than the zone is cut, not read past its end: 600 bytes over spans of 510 and 390
// channels send 510 and 90.
bool OlaOutput::SendUniverses(const std::vector<uint8_t>& rgb) {
  for (const UniverseSpan& span : spans_) {
    const std::size_t available = span.offset < rgb.size() ? rgb.size() - span.offset : 0;
    const std::size_t channels = span.channels < available ? span.channels : available;
    // The offset is added only when bytes remain there, since a pointer beyond the end of rgb must
    // not even be formed.
    client_->buffer.Set(channels > 0 ? rgb.data() + span.offset : rgb.data(), static_cast<unsigned int>(channels));
    if (!client_->streaming.SendDmx(span.universe, client_->buffer)) return false;
  }
  return true;
}

void OlaOutput::SendWire(const std::vector<uint8_t>& rgb, SteadyClock::time_point now) {
  // A successful Reconnect falls through, so the frame that caused the attempt is itself sent.
  if (!connected_ && !Reconnect(now)) {
    ++stats_.skipped;
    return;
  }
  if (!SendUniverses(rgb)) {
    Lost(now);
    ++stats_.skipped;
    return;
  }
  ++stats_.sent;
  // The first connection of a run that began without the daemon is not "again".
  if (reconnection_.Carried(now)) Report(stats_.connections > 1 ? "connected again" : "connected");
}

void OlaOutput::Send(const OutputFrame& frame) {
  if (const std::optional<std::string> news = correction_.Apply(frame, wire_)) Report(*news);
  SendWire(wire_, frame.at);
}

void OlaOutput::Finish(const OutputFrame* last, SteadyClock::time_point now) {
  // confirming_ stays false here, so Flushed reports true at once when there is no connection or
  // no light.
  if (!connected_ || spans_.empty()) return;
  if (last != nullptr) {
    // Corrected into wire_ because Flushed later compares that same buffer with the daemon's data.
    // This frame is not counted in stats_.
    correction_.ApplyLast(*last, wire_);
    if (!SendUniverses(wire_)) {
      Lost(now);
      return;
    }
  } else if (stats_.sent == 0) {
    // No frame was ever sent, so there is nothing to ask the daemon about.
    return;
  }
  // wire_ now holds the frame the lights are to keep.
  confirming_ = true;
}

// The universes go out in order on one stream, so the last one holding its
// part of the frame shows the daemon has read it all.
bool OlaOutput::Flushed(SteadyClock::time_point now) {
  (void)now;
  if (!confirming_) return true;
  if (!check_) check_ = std::make_unique<Check>(options_.port);
  const UniverseSpan& span = spans_.back();
  // The inner min keeps the subtraction from wrapping when the frame ends before this span. For
  // 600 bytes and a span at 510 with 390 channels, the size is min(390, 600 - 510) = 90.
  const std::size_t size = std::min(span.channels, wire_.size() - std::min(wire_.size(), span.offset));
  // If the second connection could not be made, waiting would never end, so the frame is taken as
  // done. A mismatch keeps confirming_ set with no time limit here; a caller that polls needs its
  // own.
  if (!check_->ok() || check_->Holds(span.universe, wire_.data() + span.offset, size)) confirming_ = false;
  return !confirming_;
}

}  // namespace host::send
