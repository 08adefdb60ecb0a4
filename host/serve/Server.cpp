/*
 * Accepts connections on a background thread and gives each to an HttpSession that works on the
 * shared ServerContext. The constructor binds and listens, so a bad address throws before the
 * thread exists. Start arms the first accept and runs the io_context; Accept then re-arms itself,
 * directly or through a timer. Stop posts the shutdown to that thread and joins it.
 */
#include "host/serve/Server.h"

#include <exception>
#include <utility>

#include <boost/asio/post.hpp>

#include "host/serve/HttpSession.h"
#include "host/serve/ServeError.h"

namespace host::serve {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

Server::Server(const ListenAddress& listen, const ServerLimits& limits, ModeTasks& tasks, const ModeApi& api,
               std::string layoutJson, std::function<void(const std::string&)> report, Router* router,
               AccessGate* gate, std::shared_ptr<boost::asio::ssl::context> tls)
    : tls_(std::move(tls)), acceptor_(io_), pace_(io_), hub_(io_, limits.maxClients), host_(listen.host), report_(std::move(report)) {
  const auto fail = [&](const std::string& what, const boost::system::error_code& ec) {
    return ServeError("--listen \"" + listen.host + ":" + std::to_string(listen.port) + "\": " + what + ": " +
                      ec.message());
  };
  boost::system::error_code ec;
  const tcp::endpoint endpoint(asio::ip::make_address(listen.ip, ec), listen.port);
  if (ec) throw fail("not an address", ec);
  acceptor_.open(endpoint.protocol(), ec);
  // The option must be set between open and bind to affect the bind. Each step runs only if the
  // one before succeeded, so `ec` keeps the first error.
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (ec) throw fail("cannot listen", ec);
  acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) throw fail("cannot listen", ec);
  // With port 0 the system picks one, so the real port is read back before the guard and the URLs
  // use it.
  port_ = acceptor_.local_endpoint().port();
  const bool beyondLoopback = !endpoint.address().is_loopback();
  context_ = std::make_unique<ServerContext>(RequestGuard(listen.host, port_, tls_ != nullptr), limits, beyondLoopback, hub_, tasks,
                                             api, std::move(layoutJson));
  context_->router = router;
  context_->gate = gate;
  context_->tls = tls_.get();
}

Server::~Server() { Stop(); }

std::string Server::url() const {
  const bool v6 = host_.find(':') != std::string::npos;
  return (tls_ ? "https://" : "http://") + (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_) + "/";
}

std::string Server::StreamUrl(const std::string& path) const {
  const std::string page = url();
  return (tls_ ? "wss" : "ws") + page.substr(page.find(':')) + path;
}

void Server::Start() {
  // Armed before the thread starts, so io_.run() finds work and does not return at once.
  Accept();
  thread_ = std::thread([this] {
    for (;;) {
      try {
        // After a handler throws, run() may be called again without a restart; it returns normally
        // once Stop has stopped the io_context.
        io_.run();
        return;
      } catch (const std::exception& e) {
        // A handler must not end the server; report it and go on.
        if (report_) report_(std::string("server: ") + e.what());
      }
    }
  });
}

void Server::Accept() {
  const auto wait = context_->connections.UntilRoom(std::chrono::steady_clock::now());
  if (wait > std::chrono::steady_clock::duration::zero()) {
    pace_.expires_after(wait);
    pace_.async_wait([this](const boost::system::error_code& ec) {
      // Cancelling the timer gives an error, but a wait that had already expired arrives without
      // one; the is_open test catches that case.
      if (!ec && acceptor_.is_open()) Accept();
    });
    return;
  }
  acceptor_.async_accept([this](const boost::system::error_code& ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
    if (!ec) {
      boost::system::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      // Taken in even at the limit: the session's budget makes room.
      std::make_shared<HttpSession>(std::move(socket), *context_)->Start();
    }
    Accept();
  });
}

void Server::Stop() {
  // Not joinable means never started or already stopped, so the destructor may follow an explicit
  // Stop.
  if (!thread_.joinable()) return;
  // Run on the server's thread, so the acceptor, timer and connections are not touched while one
  // of its handlers uses them.
  asio::post(io_, [this] {
    acceptor_.close();
    pace_.cancel();
    hub_.CloseAll();
    for (ConnectionBudget::Member* connection : context_->connections.members()) connection->Close();
    io_.stop();
  });
  thread_.join();
}

}  // namespace host::serve
