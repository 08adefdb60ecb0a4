// The studio's HTTP and WebSocket server: an acceptor and one asio thread
// beside the frame loop. Every connection is taken in; its budget
// (ConnectionBudget.h) makes room when the server is full, and beyond
// loopback also per client address.
//
// With a TLS context every connection is TLS (ServerStream.h); url() then
// says https://.
//
// Ownership: owns the io_context, the acceptor, the hub and every
// connection, and shares the TLS context; borrows the tasks and the API,
// which must outlive it.
// Threads: construction, Start and Stop on one thread (the command's);
// [thread-safe] hub()'s publishing side, url(), port().
// Errors: the constructor throws ServeError when it cannot listen.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

namespace boost::asio::ssl {
class context;
}

#include "host/serve/ClientHub.h"
#include "host/serve/ListenAddress.h"
#include "host/serve/ServerContext.h"

namespace host::serve {

class Server {
 public:
  Server(const ListenAddress& listen, const ServerLimits& limits, ModeTasks& tasks, const ModeApi& api,
         std::string layoutJson, std::function<void(const std::string&)> report, Router* router = nullptr,
         AccessGate* gate = nullptr, std::shared_ptr<boost::asio::ssl::context> tls = nullptr);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  void Start();
  // Closes the listener and every connection and ends the thread.
  void Stop();

  ClientHub& hub() { return hub_; }
  uint16_t port() const { return port_; }
  // "http://127.0.0.1:8080/" ("https://" over TLS), with the port actually bound.
  std::string url() const;
  // A stream's address: "ws://127.0.0.1:8080/api/frames" ("wss://" over
  // TLS); `path` without its leading slash.
  std::string StreamUrl(const std::string& path = "api/frames") const;

 private:
  void Accept();

  // First, so it is destroyed last: connections still held by the
  // io_context's handlers unregister from it when the io_context goes.
  std::unique_ptr<ServerContext> context_;
  std::shared_ptr<boost::asio::ssl::context> tls_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer pace_;  // holds newcomers back while the budget makes room
  ClientHub hub_;
  std::string host_;
  uint16_t port_ = 0;
  std::function<void(const std::string&)> report_;
  std::thread thread_;
};

}  // namespace host::serve
