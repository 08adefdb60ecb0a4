// One browser on the frame stream (GET /api/frames upgraded to a WebSocket).
//
// It never holds more than one frame and one stats message waiting: a frame
// that arrives while the last one is still being written replaces the one
// waiting (and is counted as skipped), so a slow or stalled client sees the
// newest frame and costs bounded memory, and the frame loop never waits for
// it. A client that has taken no frame for `stall` while newer ones kept
// replacing the one waiting for it is let go: its place in the hub is freed
// at once and it is closed with 1008 (policy violation), dropped outright if
// that close cannot go out within another `stall`. Pinging does not keep it.
//
// Messages from the browser are read (so pings and the close handshake
// work) and ignored; one larger than 4 KiB, a protocol error, or a close
// whose code RFC 6455 does not allow (valid: 1000-1003, 1007-1011,
// 3000-4999) fails this client only, the last two with 1002.
//
// Ownership: shared by its pending operations and the hub's list; it ends
// when the connection does.
// Threads: [io-thread] every operation (the server's one asio thread).
// Errors: none thrown; trouble closes the connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "host/serve/FramePacket.h"
#include "host/serve/ServerStream.h"
#include "host/serve/ViewerPlaces.h"

namespace host::serve {

class ClientHub;

class StreamClient : public std::enable_shared_from_this<StreamClient> {
 public:
  using Request = boost::beast::http::request<boost::beast::http::string_body>;

  // `stream`: the connection the upgrade came on, plain or TLS; `place`: its
  // address's share of the viewers, given back when it is let go.
  StreamClient(ServerStream stream, ClientHub& hub, std::chrono::milliseconds stall, ViewerPlaces::Place place);

  // Completes the upgrade the request asks for; the hub's place for this
  // client must already be reserved.
  void Start(Request request);
  void OfferFrame(const Packet& frame);
  void OfferStats(const std::shared_ptr<const std::string>& text);
  void Close();

 private:
  using Clock = std::chrono::steady_clock;

  void OnAccept(const boost::system::error_code& ec);
  void Read();
  void OnControl(boost::beast::websocket::frame_type kind);
  void WriteNext();
  // Gives up the hub's place (once).
  void Leave();
  // Sends a close frame (once), the connection dropped if it has not gone
  // out within `stall_`.
  void SendClose(boost::beast::websocket::close_code code, const std::string& why);
  void Fail();

  boost::beast::websocket::stream<ServerStream> ws_;
  ClientHub& hub_;
  ViewerPlaces::Place place_;
  const std::chrono::milliseconds stall_;
  boost::asio::steady_timer closeDeadline_;
  Request request_;
  boost::beast::flat_buffer in_;
  bool open_ = false;
  bool writing_ = false;
  bool ended_ = false;
  bool closeSent_ = false;
  Clock::time_point lastTaken_;  // the last write it completed, or its joining
  Packet pendingFrame_, writingFrame_;
  std::shared_ptr<const std::string> pendingStats_, writingStats_;
};

}  // namespace host::serve
