/*
 * Drives a browser's WebSocket through callbacks whose shared pointers keep the client alive. Once
 * the upgrade is accepted, two chains run side by side: a read loop that discards what arrives,
 * and a write loop that sends one message at a time and restarts from its own completion. Offers
 * fill a waiting slot and nudge the write loop. Every ending passes through Leave, which sets
 * `ended_` so that later offers and writes do nothing.
 */
#include "host/serve/StreamClient.h"

#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/buffer.hpp>

#include "host/serve/ClientHub.h"

namespace host::serve {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

// The codes a peer may close with (RFC 6455, 7.4): the library lets 1012,
// 1013 and everything from 5000 up through.
bool IsValidCloseCode(uint16_t code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1011) || (code >= 3000 && code <= 4999);
}

}  // namespace

StreamClient::StreamClient(ServerStream stream, ClientHub& hub, std::chrono::milliseconds stall,
                           ViewerPlaces::Place place)
    : ws_(std::move(stream)), hub_(hub), place_(std::move(place)), stall_(stall), closeDeadline_(ws_.get_executor()) {}

void StreamClient::Start(Request request) {
  request_ = std::move(request);
  ws_.next_layer().tcp().expires_never();  // the WebSocket keeps its own time limits
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.read_message_max(4096);
  // One frame, one WebSocket frame: fragmenting a 300 kB message into small
  // pieces costs a system call each.
  ws_.auto_fragment(false);
  // Called within the stream's own operations, which hold this client.
  ws_.control_callback([this](websocket::frame_type kind, std::string_view) { OnControl(kind); });
  ws_.async_accept(request_, [self = shared_from_this()](const boost::system::error_code& ec) { self->OnAccept(ec); });
}

void StreamClient::OnAccept(const boost::system::error_code& ec) {
  // `ended_` is already set if the client was closed during the upgrade; joining the hub then
  // would come after Leave and never be undone.
  if (ec || ended_) return Fail();
  open_ = true;
  lastTaken_ = Clock::now();
  hub_.Joined(shared_from_this());
  Read();
  WriteNext();
}

void StreamClient::Read() {
  ws_.async_read(in_, [self = shared_from_this()](const boost::system::error_code& ec, std::size_t) {
    if (ec) return self->Fail();
    // Emptied after each message, or the buffer would grow for as long as the browser keeps
    // sending.
    self->in_.consume(self->in_.size());
    self->Read();
  });
}

// The library answers the close itself once this returns: echoing its code
// unless a close of ours has gone first.
void StreamClient::OnControl(websocket::frame_type kind) {
  if (kind != websocket::frame_type::close) return;
  const uint16_t code = ws_.reason().code;
  // A close frame without a code is allowed and arrives as `none`, so it is let through before the
  // range check.
  if (code != websocket::close_code::none && !IsValidCloseCode(code)) {
    SendClose(websocket::close_code::protocol_error, "close code " + std::to_string(code) + " is not allowed");
  }
}

void StreamClient::OfferFrame(const Packet& frame) {
  if (ended_) return;
  // A filled slot means the write loop has not got to the previous frame. The stall is judged only
  // here, not by a timer: with `stall_` at 5000 ms, the first such offer 5000 ms or more after
  // `lastTaken_` ends the client.
  if (pendingFrame_) {
    hub_.CountSkipped();
    if (writing_ && Clock::now() - lastTaken_ >= stall_) {
      Leave();
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(stall_).count();
      return SendClose(websocket::close_code::policy_error, "took no frame for " + std::to_string(ms) + " ms");
    }
  }
  pendingFrame_ = frame;
  WriteNext();
}

void StreamClient::OfferStats(const std::shared_ptr<const std::string>& text) {
  if (ended_) return;
  pendingStats_ = text;
  WriteNext();
}

void StreamClient::WriteNext() {
  if (!open_ || writing_ || ended_) return;
  const auto done = [self = shared_from_this()](const boost::system::error_code& ec, std::size_t) {
    self->writing_ = false;
    self->writingFrame_.reset();
    self->writingStats_.reset();
    if (ec) return self->Fail();
    self->lastTaken_ = Clock::now();
    self->WriteNext();
  };
  // Stats go first; a frame slot refilled faster than it drains would otherwise hold them back
  // indefinitely.
  if (pendingStats_) {
    writing_ = true;
    writingStats_ = std::move(pendingStats_);
    pendingStats_.reset();
    ws_.text(true);
    ws_.async_write(boost::asio::buffer(*writingStats_), done);
  } else if (pendingFrame_) {
    writing_ = true;
    writingFrame_ = std::move(pendingFrame_);
    pendingFrame_.reset();
    ws_.binary(true);
    ws_.async_write(boost::asio::buffer(*writingFrame_), done);
  }
}

void StreamClient::Leave() {
  if (ended_) return;
  ended_ = true;
  pendingFrame_.reset();
  pendingStats_.reset();
  place_.Release();
  // `open_` tells the hub whether this client ever joined, as one that fails during the upgrade
  // has not.
  hub_.Left(this, open_);
}

void StreamClient::SendClose(websocket::close_code code, const std::string& why) {
  if (closeSent_) return;
  closeSent_ = true;
  // The close has to wait for a write in progress, which may never finish on a stalled client, so
  // the timer bounds it. Cancelling the timer completes it with an error, which the handler
  // ignores.
  closeDeadline_.expires_after(stall_);
  closeDeadline_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
    if (!ec) self->Fail();
  });
  ws_.async_close(websocket::close_reason(code, why),
                  [self = shared_from_this()](const boost::system::error_code&) { self->Fail(); });
}

// May run several times: closing the socket ends the pending read and write with errors, and their
// handlers come back here, where Leave returns at once.
void StreamClient::Fail() {
  Leave();
  closeDeadline_.cancel();
  ws_.next_layer().close();
}

void StreamClient::Close() { Fail(); }

}  // namespace host::serve
