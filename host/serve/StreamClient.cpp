#include "host/serve/StreamClient.h"

#include <utility>

#include <boost/asio/buffer.hpp>

#include "host/serve/ClientHub.h"

namespace host::serve {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

StreamClient::StreamClient(boost::asio::ip::tcp::socket socket, ClientHub& hub) : ws_(std::move(socket)), hub_(hub) {}

void StreamClient::Start(Request request) {
  request_ = std::move(request);
  beast::get_lowest_layer(ws_).expires_never();  // the WebSocket keeps its own time limits
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.read_message_max(4096);
  // One frame, one WebSocket frame: fragmenting a 300 kB message into small
  // pieces costs a system call each.
  ws_.auto_fragment(false);
  ws_.async_accept(request_, [self = shared_from_this()](const boost::system::error_code& ec) { self->OnAccept(ec); });
}

void StreamClient::OnAccept(const boost::system::error_code& ec) {
  if (ec || ended_) return Fail();
  open_ = true;
  hub_.Joined(shared_from_this());
  Read();
  WriteNext();
}

void StreamClient::Read() {
  ws_.async_read(in_, [self = shared_from_this()](const boost::system::error_code& ec, std::size_t) {
    if (ec) return self->Fail();
    self->in_.consume(self->in_.size());
    self->Read();
  });
}

void StreamClient::OfferFrame(const Packet& frame) {
  if (ended_) return;
  if (pendingFrame_) hub_.CountSkipped();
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
    self->WriteNext();
  };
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

void StreamClient::Fail() {
  if (ended_) return;
  ended_ = true;
  pendingFrame_.reset();
  pendingStats_.reset();
  beast::get_lowest_layer(ws_).close();
  hub_.Left(this, open_);
}

void StreamClient::Close() { Fail(); }

}  // namespace host::serve
