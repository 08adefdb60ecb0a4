#include "host/send/OlaOutput.h"

#include <ola/DmxBuffer.h>
#include <ola/client/StreamingClient.h>

#include <utility>

#include "host/send/SendError.h"

namespace host::send {

struct OlaOutput::Client {
  ola::client::StreamingClient streaming;
  ola::DmxBuffer buffer;
  explicit Client(const ola::client::StreamingClient::Options& options) : streaming(options) {}
};

OlaOutput::OlaOutput(Options options) : options_(std::move(options)) {
  spans_ = PlanUniverses(options_.firstUniverse, options_.lights);
  ola::client::StreamingClient::Options clientOptions;
  clientOptions.auto_start = false;  // never launch a daemon with default settings behind the user's back
  clientOptions.server_port = options_.port;
  client_ = std::make_unique<Client>(clientOptions);
  if (!Connect()) {
    throw SendError("no OLA daemon answers on 127.0.0.1:" + std::to_string(options_.port) +
                    ": start one (olad, or the ola service) or give its RPC port with --ola-port");
  }
}

OlaOutput::~OlaOutput() {
  if (connected_) client_->streaming.Stop();
}

bool OlaOutput::Connect() {
  connected_ = client_->streaming.Setup();
  if (connected_) ++stats_.connections;
  return connected_;
}

std::string OlaOutput::Describe() const {
  std::string text = "OLA universe";
  if (spans_.size() > 1) {
    text += "s " + std::to_string(spans_.front().universe) + "-" + std::to_string(spans_.back().universe);
  } else {
    text += " " + std::to_string(spans_.empty() ? options_.firstUniverse : spans_.front().universe);
  }
  return text + " on 127.0.0.1:" + std::to_string(options_.port);
}

void OlaOutput::SendWire(const std::vector<uint8_t>& rgb, SteadyClock::time_point now) {
  if (!connected_) {
    if (now < nextAttempt_ || !Connect()) {
      if (now >= nextAttempt_) nextAttempt_ = now + options_.backoff.Next();
      ++stats_.skipped;
      return;
    }
    options_.backoff.Reset();
    if (options_.report) options_.report(Describe() + ": connected again");
  }
  for (const UniverseSpan& span : spans_) {
    const std::size_t available = span.offset < rgb.size() ? rgb.size() - span.offset : 0;
    const std::size_t channels = span.channels < available ? span.channels : available;
    client_->buffer.Set(channels > 0 ? rgb.data() + span.offset : rgb.data(), static_cast<unsigned int>(channels));
    if (!client_->streaming.SendDmx(span.universe, client_->buffer)) {
      client_->streaming.Stop();
      connected_ = false;
      nextAttempt_ = now + options_.backoff.Next();
      ++stats_.skipped;
      if (options_.report) options_.report(Describe() + ": lost the daemon; retrying in the background");
      return;
    }
  }
  ++stats_.sent;
}

void OlaOutput::Send(const OutputFrame& frame) {
  options_.correction.Apply(*frame.pixels, wire_);
  SendWire(wire_, frame.at);
}

}  // namespace host::send
