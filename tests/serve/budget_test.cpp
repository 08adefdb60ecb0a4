// The studio against clients that try to lock it out: slow and silent
// connections by the hundred, viewers that stop reading.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "slow_clients.h"
#include "studio_client.h"
#include "studio_fixture.h"

namespace serve_test {
namespace {

TEST(Budget, TwoHundredSlowClientsLockNobodyOut) {
  LiveStudio studio;
  SlowClients siege(studio.port(), 200, std::chrono::seconds(1));
  ASSERT_TRUE(Eventually([&] { return siege.opened() >= 200; }));
  const GetsSeen seen = GetForAWhile(studio.port(), "/api/mode", std::chrono::seconds(10));
  EXPECT_EQ(seen.answered, seen.gets);
  EXPECT_EQ(seen.within1s, seen.gets) << "slowest answer after " << seen.slowest << " s";
  std::cout << "GET /api/mode under 200 slow clients: " << seen.answered << " of " << seen.gets << " answered, "
            << seen.within1s << " within 1 s, slowest " << seen.slowest << " s; the siege opened " << siege.opened()
            << " connections, " << siege.dropped() << " dropped\n";
}

// A viewer that takes the upgrade and then reads nothing, through a small
// receive buffer, so the server's writes to it stall within a few frames.
class StalledViewer {
 public:
  explicit StalledViewer(uint16_t port) : ws_(io_) {
    tcp::socket socket(io_);
    socket.open(tcp::v4());
    const int small = 4096;
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    SetTimeouts(socket);
    beast::get_lowest_layer(ws_) = std::move(socket);
    ws_.handshake(response_, HostOf(port), "/api/frames", ec_);
  }
  bool open() const { return !ec_; }
  void Ping() {
    boost::system::error_code ignored;
    ws_.ping({}, ignored);
  }

 private:
  asio::io_context io_;
  beast::websocket::stream<tcp::socket> ws_;
  beast::websocket::response_type response_;
  boost::system::error_code ec_;
};

TEST(Budget, ViewersThatStopReadingLetGo) {
  LiveStudio studio(On("grid:200x100@10"));  // 60 kB a frame
  std::vector<std::unique_ptr<StalledViewer>> stalled;
  for (int i = 0; i < 20; ++i) {
    stalled.push_back(std::make_unique<StalledViewer>(studio.port()));
  }
  const auto start = std::chrono::steady_clock::now();
  bool admitted = false;
  while (!admitted && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    for (auto& viewer : stalled) viewer->Ping();
    admitted = StreamReader(studio.port()).open();
    if (!admitted) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::cout << "a new viewer beside 20 stalled ones: " << (admitted ? "admitted" : "refused") << " after " << took.count() << " s\n";
  EXPECT_TRUE(admitted);
}

}  // namespace
}  // namespace serve_test
