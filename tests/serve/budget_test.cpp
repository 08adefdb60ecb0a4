// The studio against clients that try to lock it out: slow and silent
// connections by the hundred, each slow phase against its deadline, viewers
// that stop reading; and the connection budget's rules on their own.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/serve/ConnectionBudget.h"
#include "host/serve/ViewerPlaces.h"
#include "tests/serve/SlowClients.h"
#include "tests/serve/StudioClient.h"
#include "tests/serve/StudioFixture.h"
#include "tests/support/OwnNetwork.h"

namespace serve_test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

TEST(Siege, TwoHundredSlowClientsLockNobodyOut) {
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
  // Reads at last, until the stream ends; the server's close.
  beast::websocket::close_reason ReadToTheEnd() {
    ws_.read_message_max(64u << 20);
    beast::flat_buffer buffer;
    boost::system::error_code ec;
    while (!ec) {
      ws_.read(buffer, ec);
      buffer.consume(buffer.size());
    }
    return ws_.reason();
  }

 private:
  asio::io_context io_;
  beast::websocket::stream<tcp::socket> ws_;
  beast::websocket::response_type response_;
  boost::system::error_code ec_;
};

StudioRun WithStall(milliseconds stall) {
  StudioRun run = On("grid:200x100@10");  // 60 kB a frame
  run.limits.viewerStall = stall;
  return run;
}

// 20 viewers that ping but never read hold more than the 16 places; a new
// viewer still gets in within a few seconds, and keeps its place.
TEST(Siege, ViewersThatStopReadingLetGo) {
  LiveStudio studio(WithStall(milliseconds(1000)));
  std::vector<std::unique_ptr<StalledViewer>> stalled;
  for (int i = 0; i < 20; ++i) stalled.push_back(std::make_unique<StalledViewer>(studio.port()));
  const auto start = Clock::now();
  std::unique_ptr<StreamReader> admitted;
  while (!admitted && Clock::now() - start < std::chrono::seconds(5)) {
    for (auto& viewer : stalled) viewer->Ping();
    auto reader = std::make_unique<StreamReader>(studio.port());
    if (reader->open()) {
      admitted = std::move(reader);
    } else {
      std::this_thread::sleep_for(milliseconds(100));
    }
  }
  ASSERT_TRUE(admitted) << "no place came free in 5 s";
  std::cout << "a new viewer beside 20 stalled ones admitted after "
            << std::chrono::duration<double>(Clock::now() - start).count() << " s\n";
  // A reading viewer is never taken for a stalled one.
  const auto reading = Clock::now();
  while (Clock::now() - reading < std::chrono::seconds(3)) ASSERT_FALSE(admitted->Next().bytes.empty());
}

// A viewer that stops reading and comes back within the close's grace
// finds its last frame and then the close, with the reason.
TEST(Siege, AViewerThatTakesNoFrameIsClosedWith1008) {
  LiveStudio studio(WithStall(milliseconds(1000)));
  StalledViewer viewer(studio.port());
  ASSERT_TRUE(viewer.open());
  std::this_thread::sleep_for(milliseconds(1500));
  const beast::websocket::close_reason reason = viewer.ReadToTheEnd();
  EXPECT_EQ(reason.code, beast::websocket::close_code::policy_error);
  EXPECT_EQ(reason.reason, "took no frame for 1000 ms");
}

// What a client that sends `start` and then one more byte every `every`
// saw; `closedAfter` < 0 if the server kept the connection for `bound`.
struct DripSeen {
  double closedAfter = -1;  // seconds
  std::string received;
};
DripSeen Drip(uint16_t port, const std::string& start, const std::string& more, milliseconds every,
              std::chrono::seconds bound) {
  asio::io_context io;
  tcp::socket socket = Connect(io, port);
  const auto begin = Clock::now();
  boost::system::error_code ec;
  asio::write(socket, asio::buffer(start), ec);
  DripSeen seen;
  for (std::size_t sent = 0; Clock::now() - begin < bound;) {
    std::this_thread::sleep_for(every);
    char chunk[4096];
    ssize_t n;
    while ((n = ::recv(socket.native_handle(), chunk, sizeof chunk, MSG_DONTWAIT)) > 0) {
      seen.received.append(chunk, static_cast<std::size_t>(n));
    }
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
      seen.closedAfter = std::chrono::duration<double>(Clock::now() - begin).count();
      return seen;
    }
    if (sent < more.size()) asio::write(socket, asio::buffer(more.substr(sent++, 1)), ec);
  }
  return seen;
}

// Each slow phase ends at its own deadline, well before the 30 s limit of
// a write, with no answer; a slow but steady body is read.
TEST(Siege, EachSlowPhaseHasItsDeadline) {
  StudioRun run;
  run.limits.headDeadline = milliseconds(300);
  run.limits.minBodyRate = 1000;
  LiveStudio studio(run);
  const uint16_t port = studio.port();
  const std::string host = "Host: " + HostOf(port) + "\r\n";
  const std::string endless(1000, 'a');
  struct Case {
    std::string what, start, more;
  };
  const std::vector<Case> cases = {
      {"silent", "", ""},
      {"a head a byte at a time", "GET /api/mode HTTP/1.1\r\n" + host + "X-Slow: ", endless},
      {"a kept-alive connection, idle", "GET /api/layout HTTP/1.1\r\n" + host + "\r\n", ""},
      {"a body at 10 bytes a second",
       "POST /api/settings HTTP/1.1\r\n" + host + "Content-Length: 1000\r\n\r\n", endless},
  };
  for (const Case& c : cases) {
    const DripSeen seen = Drip(port, c.start, c.more, milliseconds(100), std::chrono::seconds(5));
    EXPECT_GE(seen.closedAfter, 0) << c.what << ": still open after 5 s";
    // The idle one has its answer, the others none.
    EXPECT_EQ(seen.received.rfind("HTTP/1.1 200", 0) == 0, c.what == cases[2].what) << c.what << ": " << seen.received;
  }
  // 2,000 bytes at 2,500 a second: past the grace, above the rate.
  const std::string body = R"({"Count": "5")" + std::string(1986, ' ') + "}";
  asio::io_context io;
  tcp::socket socket = Connect(io, port);
  asio::write(socket, asio::buffer("POST /api/settings HTTP/1.1\r\n" + host + "Content-Length: 2000\r\n\r\n"));
  for (std::size_t at = 0; at < body.size(); at += 50) {
    std::this_thread::sleep_for(milliseconds(20));
    asio::write(socket, asio::buffer(body.substr(at, 50)));
  }
  beast::flat_buffer buffer;
  http::response<http::string_body> answer;
  boost::system::error_code ec;
  http::read(socket, buffer, answer, ec);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(answer.result_int(), 200u) << answer.body();
}

// A silent connection from `from` to `to`, to see whether the server keeps
// it.
struct Silent {
  Silent(asio::io_context& io, const std::string& from, const std::string& to, uint16_t port) : socket(io) {
    socket.open(tcp::v4());
    socket.bind(tcp::endpoint(asio::ip::make_address(from), 0));
    socket.connect(tcp::endpoint(asio::ip::make_address(to), port));
    timeval tv{0, 300 * 1000};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  // True if the server has closed it (waiting 300 ms to see).
  bool Closed() {
    char byte;
    return ::recv(socket.native_handle(), &byte, 1, 0) == 0 || errno == ECONNRESET;
  }
  tcp::socket socket;
};

// Listening beyond loopback, a third connection from one address closes
// that address's first; other addresses and loopback keep theirs. In a
// network namespace of the test's own, with addresses on its loopback.
TEST(Siege, BeyondLoopbackEachAddressHoldsAFewPlaces) {
  const std::optional<std::string> failed = test_support::InOwnNetwork({"10.200.0.2", "10.200.0.3"}, [] {
    StudioRun run;
    run.listen = "0.0.0.0:0";
    run.limits.maxPerAddress = 2;
    run.limits.headDeadline = std::chrono::seconds(30);  // longer than the looking
    LiveStudio studio(run);
    const uint16_t port = studio.port();
    asio::io_context io;
    std::vector<std::unique_ptr<Silent>> from2, from3, local;
    for (int i = 0; i < 3; ++i) {
      from2.push_back(std::make_unique<Silent>(io, "10.200.0.2", "10.200.0.3", port));
      from3.push_back(std::make_unique<Silent>(io, "10.200.0.3", "10.200.0.3", port));
      local.push_back(std::make_unique<Silent>(io, "127.0.0.1", "127.0.0.1", port));
    }
    std::string failures;
    const auto expect = [&](bool held, const std::string& what) {
      if (!held) failures += what + "\n";
    };
    expect(from2[0]->Closed() && from3[0]->Closed(), "the first of each address is not closed");
    for (int i = 1; i < 3; ++i) {
      expect(!from2[i]->Closed() && !from3[i]->Closed(), "a later one of an address is closed");
    }
    for (auto& each : local) expect(!each->Closed(), "a loopback connection is closed");
    return failures;
  });
  if (!failed) GTEST_SKIP() << "no network namespace of the test's own here (needs CAP_SYS_ADMIN and ip)";
  EXPECT_EQ(*failed, "");
}

// A viewer from `from`: the upgrade asked for on a connection to `to`;
// `status` is the answer's status line.
struct Viewer {
  Viewer(asio::io_context& io, const std::string& from, const std::string& to, uint16_t port)
      : connection(io, from, to, port), socket(connection.socket) {
    SetTimeouts(socket, 5);
    asio::write(socket, asio::buffer("GET /api/frames HTTP/1.1\r\nHost: " + to + ":" + std::to_string(port) +
                                     "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"));
    std::string head;
    char byte;
    while (head.find("\r\n\r\n") == std::string::npos && ::recv(socket.native_handle(), &byte, 1, 0) == 1) head += byte;
    status = head.substr(0, head.find("\r\n"));
    if (status.find(" 503 ") != std::string::npos) status += " " + Raw();
  }
  std::string Raw() {
    std::string rest;
    char chunk[512];
    ssize_t n;
    while ((n = ::recv(socket.native_handle(), chunk, sizeof chunk, 0)) > 0) rest.append(chunk, static_cast<std::size_t>(n));
    return rest;
  }
  Silent connection;
  tcp::socket& socket;
  std::string status;
};

// Listening beyond loopback, one address holds at most its share of the
// viewers and gets it back when one leaves; other addresses and loopback
// are not held back by it.
TEST(Siege, BeyondLoopbackEachAddressHoldsAFewViewers) {
  const std::optional<std::string> failed = test_support::InOwnNetwork({"10.200.0.2", "10.200.0.3"}, [] {
    StudioRun run;
    run.listen = "0.0.0.0:0";
    run.limits.maxViewersPerAddress = 2;
    LiveStudio studio(run);
    const uint16_t port = studio.port();
    asio::io_context io;
    const std::string open = "HTTP/1.1 101 Switching Protocols";
    std::string failures;
    const auto expect = [&](const std::string& got, const std::string& wanted, const std::string& what) {
      if (got != wanted) failures += what + ": " + got + "\n";
    };
    std::vector<std::unique_ptr<Viewer>> from2, others;
    for (int i = 0; i < 2; ++i) {
      from2.push_back(std::make_unique<Viewer>(io, "10.200.0.2", "10.200.0.3", port));
      expect(from2.back()->status, open, "a viewer within the address's share");
    }
    expect(Viewer(io, "10.200.0.2", "10.200.0.3", port).status,
           "HTTP/1.1 503 Service Unavailable {\"error\":\"too many viewers from one address on the frame stream (at "
           "most 2)\"}",
           "one more from the address");
    others.push_back(std::make_unique<Viewer>(io, "10.200.0.3", "10.200.0.3", port));
    expect(others.back()->status, open, "another address");
    for (int i = 0; i < 3; ++i) {
      others.push_back(std::make_unique<Viewer>(io, "127.0.0.1", "127.0.0.1", port));
      expect(others.back()->status, open, "loopback");
    }
    from2.pop_back();
    const bool back = Eventually([&] { return Viewer(io, "10.200.0.2", "10.200.0.3", port).status == open; });
    if (!back) failures += "the address's place did not come back\n";
    return failures;
  });
  if (!failed) GTEST_SKIP() << "no network namespace of the test's own here (needs CAP_SYS_ADMIN and ip)";
  EXPECT_EQ(*failed, "");
}

// The budget's rules, on members that only record being closed.
struct Connection final : host::serve::ConnectionBudget::Member {
  void Close() override { closed = true; }
  bool closed = false;
};

host::serve::ServerLimits Small() {
  host::serve::ServerLimits limits;
  limits.maxConnections = 4;
  limits.wholeRequestSlots = 1;
  limits.maxPerAddress = 2;
  limits.evictionGrace = milliseconds(25);
  return limits;
}

const boost::asio::ip::address kLoopback = boost::asio::ip::make_address("127.0.0.1");

std::vector<bool> Closed(const std::vector<Connection>& all) {
  std::vector<bool> closed;
  for (const Connection& c : all) closed.push_back(c.closed);
  return closed;
}

TEST(ConnectionBudget, MakesRoomByClosingWhatHasOwedTheLongest) {
  host::serve::ConnectionBudget budget(Small(), false);
  std::vector<Connection> c(7);
  const Clock::time_point t0 = Clock::now();
  for (int i = 0; i < 4; ++i) budget.Admit(c[i], kLoopback, t0 + milliseconds(i));
  EXPECT_EQ(budget.UntilRoom(t0 + milliseconds(10)), milliseconds(15));  // c[0]'s grace
  EXPECT_EQ(budget.UntilRoom(t0 + milliseconds(30)), Clock::duration::zero());
  budget.Whole(c[0]);                                  // being worked on: kept
  budget.Answering(c[1], t0 + milliseconds(50));       // its answer is newer than c[2]'s wait
  budget.Admit(c[4], kLoopback, t0 + milliseconds(60));
  EXPECT_EQ(Closed(c), std::vector<bool>({false, false, true, false, false, false, false}));
  budget.Whole(c[1]);
  budget.Whole(c[3]);
  budget.Whole(c[4]);
  budget.Admit(c[5], kLoopback, t0 + milliseconds(70));  // none owes: the oldest of the rest
  EXPECT_EQ(Closed(c), std::vector<bool>({true, false, true, false, false, false, false}));
  EXPECT_EQ(budget.size(), 4u);
  budget.Leave(c[0]);  // closed by the budget already: nothing more
  budget.Leave(c[5]);
  EXPECT_EQ(budget.size(), 3u);
  EXPECT_EQ(budget.UntilRoom(t0), Clock::duration::zero());
}

TEST(ConnectionBudget, SlowRequestsLeaveTheWholeRequestSlotsFree) {
  host::serve::ConnectionBudget budget(Small(), false);
  std::vector<Connection> c(4);
  const Clock::time_point t0 = Clock::now();
  for (int i = 0; i < 4; ++i) budget.Admit(c[i], kLoopback, t0 + milliseconds(i));
  for (int i = 3; i >= 1; --i) budget.Slow(c[i]);
  EXPECT_EQ(Closed(c), std::vector<bool>({false, false, false, false}));
  budget.Slow(c[0]);  // a fourth slow one, in three places: the oldest goes, itself
  EXPECT_EQ(Closed(c), std::vector<bool>({true, false, false, false}));
}

TEST(ViewerPlaces, CountsEachAddressBeyondLoopbackAndGivesPlacesBack) {
  struct Case {
    std::vector<std::string> peers;  // in the order they come
    std::vector<bool> taken;
  };
  const std::vector<Case> cases = {
      {{"10.0.0.1", "10.0.0.1", "10.0.0.2", "10.0.0.1"}, {true, true, true, false}},
      {{"10.0.0.1", "::ffff:10.0.0.1", "10.0.0.1"}, {true, true, false}},
      {{"2001:db8::1", "2001:db8::2", "2001:db8::3"}, {true, true, false}},  // one /64
      {{"2001:db8::1", "2001:db8:0:1::1", "2001:db8::3", "2001:db8:0:1::2"}, {true, true, true, true}},
      {{"127.0.0.1", "127.0.0.1", "127.0.0.1", "::1"}, {true, true, true, true}},
  };
  for (const Case& k : cases) {
    host::serve::ViewerPlaces places(2, true);
    std::vector<host::serve::ViewerPlaces::Place> held(k.peers.size());
    std::vector<bool> taken;
    for (std::size_t i = 0; i < held.size(); ++i) taken.push_back(places.Take(boost::asio::ip::make_address(k.peers[i]), held[i]));
    EXPECT_EQ(taken, k.taken) << k.peers[0] << " ...";
  }
  // A place given back, by Release or by going, is taken again; a moved one
  // is given back once.
  host::serve::ViewerPlaces places(1, true);
  const auto peer = boost::asio::ip::make_address("10.0.0.1");
  host::serve::ViewerPlaces::Place a, b;
  EXPECT_TRUE(places.Take(peer, a));
  EXPECT_FALSE(places.Take(peer, b));
  a.Release();
  EXPECT_TRUE(places.Take(peer, b));
  {
    host::serve::ViewerPlaces::Place moved = std::move(b);
    EXPECT_FALSE(places.Take(peer, a));
  }
  b.Release();
  EXPECT_TRUE(places.Take(peer, a));
  // Listening on loopback only, no address is counted.
  host::serve::ViewerPlaces local(1, false);
  host::serve::ViewerPlaces::Place c, d;
  EXPECT_TRUE(local.Take(peer, c) && local.Take(peer, d));
}

TEST(ConnectionBudget, CountsEachAddressBeyondLoopback) {
  struct Case {
    std::vector<std::string> peers;  // in the order they come
    std::vector<bool> closed;
  };
  const std::vector<Case> cases = {
      {{"10.0.0.1", "10.0.0.2", "10.0.0.1", "10.0.0.1"}, {true, false, false, false}},
      {{"10.0.0.1", "::ffff:10.0.0.1", "10.0.0.1"}, {true, false, false}},
      {{"2001:db8::1", "2001:db8::2", "2001:db8::3"}, {true, false, false}},  // one /64
      {{"2001:db8::1", "2001:db8:0:1::1", "2001:db8::3"}, {false, false, false}},
      {{"127.0.0.1", "127.0.0.1", "127.0.0.1", "::1"}, {false, false, false, false}},
  };
  for (const Case& k : cases) {
    host::serve::ConnectionBudget budget(Small(), true);
    std::vector<Connection> c(k.peers.size());
    for (std::size_t i = 0; i < c.size(); ++i) {
      budget.Admit(c[i], boost::asio::ip::make_address(k.peers[i]), Clock::now());
    }
    EXPECT_EQ(Closed(c), k.closed) << k.peers[0] << " ...";
  }
  // Listening on loopback only, no address is counted.
  host::serve::ConnectionBudget local(Small(), false);
  std::vector<Connection> c(3);
  for (Connection& each : c) local.Admit(each, boost::asio::ip::make_address("10.0.0.1"), Clock::now());
  EXPECT_EQ(Closed(c), std::vector<bool>({false, false, false}));
}

}  // namespace
}  // namespace serve_test
