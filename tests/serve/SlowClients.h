// An attacker on the same machine who tries to lock the studio out: `count`
// connections that never finish a request, each opened again a moment after
// the server drops it, so the server's connection table stays full:
//   - silent: connects and sends nothing;
//   - header drip: a request line, then one header byte per tick;
//   - body drip: a whole head announcing 100,000 bytes, then one per tick;
//   - no reader: eight pipelined requests for the page's script, and never
//     reads a byte of the answers (a small receive buffer, so the server's
//     writes stall early).
// Beside it, TimedGet is the user: one GET and how long its answer took.
//
// Threads: the clients run on a thread of their own; opened() and dropped()
// from any thread.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/steady_timer.hpp>

#include "tests/serve/StudioClient.h"

namespace serve_test {

struct TimedReply {
  int status = 0;  // 0: no answer within the bound
  std::chrono::duration<double> took{0};
};

// GET `target` with a bound of `seconds`; the time includes connecting.
inline TimedReply TimedGet(uint16_t port, const std::string& target, int seconds = 2) {
  const auto start = std::chrono::steady_clock::now();
  TimedReply reply;
  reply.status = Request(port, http::verb::get, target, "", {}, seconds).status;
  reply.took = std::chrono::steady_clock::now() - start;
  return reply;
}

// GETs of `target` one after another (100 ms apart) for `seconds`.
struct GetsSeen {
  int gets = 0, answered = 0, within1s = 0;
  double slowest = 0;         // seconds
  std::vector<double> took;   // seconds, of each answered one
};
inline GetsSeen GetForAWhile(uint16_t port, const std::string& target, std::chrono::seconds seconds) {
  GetsSeen seen;
  const auto end = std::chrono::steady_clock::now() + seconds;
  while (std::chrono::steady_clock::now() < end) {
    const TimedReply r = TimedGet(port, target);
    ++seen.gets;
    if (r.status == 200) {
      ++seen.answered;
      seen.took.push_back(r.took.count());
      if (r.took < std::chrono::seconds(1)) ++seen.within1s;
    }
    if (r.took.count() > seen.slowest) seen.slowest = r.took.count();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return seen;
}

class SlowClients {
 public:
  SlowClients(uint16_t port, int count, std::chrono::milliseconds tick) : port_(port), tick_(tick) {
    for (int i = 0; i < count; ++i) clients_.push_back(std::make_unique<Client>(io_, static_cast<Kind>(i % 4)));
    for (auto& client : clients_) Open(*client);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~SlowClients() {
    work_.reset();
    io_.stop();
    thread_.join();
  }

  uint64_t opened() const { return opened_.load(); }
  uint64_t dropped() const { return dropped_.load(); }

 private:
  enum class Kind { kSilent, kHeaderDrip, kBodyDrip, kNoReader };
  struct Client {
    Client(asio::io_context& io, Kind k) : socket(io), timer(io), kind(k) {}
    tcp::socket socket;
    asio::steady_timer timer;
    Kind kind;
    std::string start;  // sent on connecting
    char in[4096];
    uint64_t generation = 0;  // of the connection, so handlers of a dropped one stop
  };

  std::string Head(const std::string& requestLine) const {
    return requestLine + "\r\nHost: " + HostOf(port_) + "\r\n";
  }

  void Open(Client& c) {
    boost::system::error_code ignored;
    c.socket.close(ignored);
    c.socket.open(tcp::v4(), ignored);
    if (c.kind == Kind::kNoReader) {
      const int small = 4096;
      ::setsockopt(c.socket.native_handle(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    const uint64_t generation = ++c.generation;
    c.socket.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_),
                           [this, &c, generation](const boost::system::error_code& ec) {
                             if (generation != c.generation) return;
                             if (ec) return Reopen(c);
                             opened_.fetch_add(1);
                             Started(c, generation);
                           });
  }

  void Started(Client& c, uint64_t generation) {
    switch (c.kind) {
      case Kind::kSilent: c.start.clear(); break;
      case Kind::kHeaderDrip: c.start = Head("GET /api/mode HTTP/1.1") + "X-Slow: "; break;
      case Kind::kBodyDrip:
        c.start = Head("POST /api/settings HTTP/1.1") + "Content-Type: application/json\r\nContent-Length: 100000\r\n\r\n";
        break;
      case Kind::kNoReader:
        c.start.clear();
        for (int i = 0; i < 8; ++i) c.start += Head("GET /studio.js HTTP/1.1") + "\r\n";
        break;
    }
    asio::async_write(c.socket, asio::buffer(c.start), [](const boost::system::error_code&, std::size_t) {});
    if (c.kind != Kind::kNoReader) WatchForClose(c, generation);
    Tick(c, generation);
  }

  // Any end of the connection (the server's close, a reset) sends it round
  // again; an answer, should one come, is read and ignored.
  void WatchForClose(Client& c, uint64_t generation) {
    c.socket.async_read_some(asio::buffer(c.in), [this, &c, generation](const boost::system::error_code& ec, std::size_t) {
      if (generation != c.generation) return;
      if (ec) return Reopen(c);
      WatchForClose(c, generation);
    });
  }

  void Tick(Client& c, uint64_t generation) {
    c.timer.expires_after(tick_);
    c.timer.async_wait([this, &c, generation](const boost::system::error_code& ec) {
      if (ec || generation != c.generation) return;
      if (c.kind == Kind::kNoReader) {
        // It reads nothing, so it learns of the server's close from the
        // connection's state.
        tcp_info info{};
        socklen_t size = sizeof info;
        ::getsockopt(c.socket.native_handle(), IPPROTO_TCP, TCP_INFO, &info, &size);
        if (info.tcpi_state != TCP_ESTABLISHED) return Reopen(c);
      } else if (c.kind != Kind::kSilent) {
        static const char kByte[] = "a";
        asio::async_write(c.socket, asio::buffer(kByte, 1), [](const boost::system::error_code&, std::size_t) {});
      }
      Tick(c, generation);
    });
  }

  void Reopen(Client& c) {
    dropped_.fetch_add(1);
    ++c.generation;
    c.timer.cancel();
    boost::system::error_code ignored;
    c.socket.close(ignored);
    // A breath before coming back, so the attack is a siege, not a spin.
    c.timer.expires_after(std::chrono::milliseconds(5));
    c.timer.async_wait([this, &c](const boost::system::error_code& ec) {
      if (!ec) Open(c);
    });
  }

  const uint16_t port_;
  const std::chrono::milliseconds tick_;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  std::vector<std::unique_ptr<Client>> clients_;
  std::atomic<uint64_t> opened_{0}, dropped_{0};
  std::thread thread_;
};

}  // namespace serve_test
