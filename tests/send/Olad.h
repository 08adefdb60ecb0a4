// A private OLA daemon for a test, and a client that reads frames back.
//
// Olad runs as the unprivileged `olad` user when the test runs as root
// (the daemon refuses root), as the test's own user otherwise. It gets a
// fresh configuration directory in which every plugin is disabled except
// Open Pixel Control, which listens on 127.0.0.1 with one input port per
// requested channel; the web server and DNS-SD are off and the RPC port is
// the test's. Nothing of it leaves the loopback interface. The daemon gets
// SIGKILL if the test process dies (PR_SET_PDEATHSIG), and is stopped and
// its directory removed when the Olad object goes.
//
// Universes only exist in the daemon while a port is patched to them, and
// data sent to a universe that does not exist is dropped, so a test patches
// an input port of the Open Pixel Control device to every universe it
// reads (OlaReader::PatchOpcInput).
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ola/Callback.h>
#include <ola/DmxBuffer.h>
#include <ola/client/OlaClient.h>
#include <ola/io/SelectServer.h>
#include <ola/network/IPV4Address.h>
#include <ola/network/SocketAddress.h>
#include <ola/network/TCPSocket.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/HeldPort.h"
#include "tests/support/TempDir.h"

namespace send_test {

using test_support::HeldPort;
using test_support::Listening;
using test_support::ReadFile;
using test_support::WriteFile;

// Every plugin this version of the daemon has; each gets a file that
// disables it, because a plugin without one starts with its defaults (and
// some of those talk to the network).
inline const char* const kOlaPlugins[] = {
    "artnet", "dummy",    "e131",     "espnet",     "ftdidmx", "gpio",   "karate",
    "kinet",  "milinst",  "opendmx",  "openpixelcontrol", "osc", "pathport", "renard",
    "sandnet", "shownet", "spi",      "stageprofi", "uartdmx", "usbdmx", "usbserial"};

class Olad {
 public:
  // `rpcPort` 0 picks a free port; the Open Pixel Control input always
  // listens on a free port with input ports for channels 0..opcChannels-1.
  // Both ports are held (HeldPort) from before the daemon starts until it
  // is gone, so no other test can take them meanwhile.
  explicit Olad(unsigned opcChannels, uint16_t rpcPort = 0)
      : rpcHold_(/*shared=*/true, rpcPort), opcHold_(/*shared=*/true) {
    rpcPort_ = rpcHold_.port();
    opcPort_ = opcHold_.port();
    if (!rpcHold_.ok()) {
      portTaken_ = rpcPort != 0;
      error_ = "cannot hold a port for the daemon's RPC";
      return;
    }
    if (dir_.path().empty() || !opcHold_.ok()) {
      error_ = "no scratch directory or free port";
      return;
    }
    WriteConfig(opcChannels);
    Start();
  }
  ~Olad() { Stop(); }
  Olad(const Olad&) = delete;
  Olad& operator=(const Olad&) = delete;

  // Empty when the daemon is up and answering, else why not (with the end
  // of its log).
  const std::string& error() const { return error_; }
  // The RPC port asked for was in use by another program.
  bool portTaken() const { return portTaken_; }
  uint16_t rpcPort() const { return rpcPort_; }
  std::string Log() const { return ReadFile(dir_ / "olad.log"); }
  uint16_t opcPort() const { return opcPort_; }

  // Freezes the daemon (SIGSTOP) and lets it go on (SIGCONT), as a busy
  // machine that does not schedule it for a while would.
  void Pause() const {
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
  }
  void Resume() const {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
  }

  void Stop() {
    if (pid_ <= 0) return;
    Resume();
    ::kill(pid_, SIGTERM);
    if (!WaitExit(std::chrono::seconds(10))) {
      ::kill(pid_, SIGKILL);
      int status;
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }

 private:
  void WriteConfig(unsigned opcChannels) {
    for (const char* plugin : kOlaPlugins) WriteFile(dir_ / ("ola-" + std::string(plugin) + ".conf"), "enabled = false\n");
    const std::string listen = "127.0.0.1:" + std::to_string(opcPort_);
    std::string opc = "enabled = true\nlisten = " + listen + "\n";
    for (unsigned c = 0; c < opcChannels; ++c) opc += "listen_" + listen + "_channel = " + std::to_string(c) + "\n";
    WriteFile(dir_ / "ola-openpixelcontrol.conf", opc);
  }

  void Start() {
    const std::string olad = OLAD_EXECUTABLE;
    if (olad.empty() || ::access(olad.c_str(), X_OK) != 0) {
      error_ = "olad is not installed (Debian package ola)";
      return;
    }
    // Everything the child needs is prepared here: between fork and exec
    // only system calls are safe.
    uid_t uid = ::getuid();
    gid_t gid = ::getgid();
    const bool root = ::geteuid() == 0;
    if (root) {
      const passwd* pw = ::getpwnam("olad");
      if (pw == nullptr) {
        error_ = "running as root, but there is no user \"olad\" to run the daemon as";
        return;
      }
      uid = pw->pw_uid;
      gid = pw->pw_gid;
      for (const std::string& f : dir_.Files()) ::chown((dir_ / f).c_str(), uid, gid);
      ::chown(dir_.path().c_str(), uid, gid);
    }
    const std::string log = dir_ / "olad.log";
    const std::string rpc = std::to_string(rpcPort_);
    std::vector<std::string> args = {olad, "--config-dir", dir_.path(), "--no-http", "--no-register-with-dns-sd",
                                     "--rpc-port", rpc, "--log-level", "3"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
      }
      const int null = ::open("/dev/null", O_RDONLY);
      if (null >= 0) ::dup2(null, 0);
      if (root && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) ::_exit(126);
      // After the change of user, which clears it.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(125);
      ::chdir(dir_.path().c_str());
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    if (pid_ < 0) {
      error_ = "fork failed";
      return;
    }
    // Up when both the RPC port and the pixel input answer; a daemon that
    // exits or never answers fails the test with its log.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        error_ = "olad ended at start (" +
                 (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                    : "signal " + std::to_string(WTERMSIG(status))) +
                 "): " + LogTail();
        return;
      }
      if (Listening(rpcPort_) && Listening(opcPort_)) return;
      if (std::chrono::steady_clock::now() > limit) {
        error_ = "olad did not answer on 127.0.0.1:" + rpc + " within 20 s: " + LogTail();
        Stop();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  bool WaitExit(std::chrono::seconds bound) {
    const auto limit = std::chrono::steady_clock::now() + bound;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) != pid_) {
      if (std::chrono::steady_clock::now() > limit) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  std::string LogTail() const {
    const std::string log = ReadFile(dir_ / "olad.log");
    return log.size() > 2000 ? log.substr(log.size() - 2000) : log;
  }

  HeldPort rpcHold_;
  HeldPort opcHold_;
  test_support::TempDir dir_;
  bool portTaken_ = false;
  uint16_t rpcPort_ = 0;
  uint16_t opcPort_ = 0;
  pid_t pid_ = -1;
  std::string error_;
};

// A client of the daemon on its RPC port, driven from the test's thread:
// patches ports, registers for universes and keeps what arrives.
class OlaReader {
 public:
  explicit OlaReader(uint16_t port) {
    socket_.reset(ola::network::TCPSocket::Connect(
        ola::network::IPV4SocketAddress(ola::network::IPV4Address::Loopback(), port)));
    if (!socket_) return;
    client_ = std::make_unique<ola::client::OlaClient>(socket_.get());
    if (!client_->Setup()) {
      client_.reset();
      return;
    }
    select_.AddReadDescriptor(socket_.get());
    client_->SetDMXCallback(ola::NewCallback(this, &OlaReader::OnDmx));
  }
  ~OlaReader() {
    if (client_) {
      select_.RemoveReadDescriptor(socket_.get());
      client_->Stop();
    }
  }
  OlaReader(const OlaReader&) = delete;
  OlaReader& operator=(const OlaReader&) = delete;

  bool ok() const { return client_ != nullptr; }

  // Patches the Open Pixel Control device's input port for `channel` to
  // `universe` (its ports are numbered by channel from 0).
  bool PatchOpcInput(unsigned channel, uint32_t universe) {
    int alias = -1;
    bool done = false;
    client_->FetchDeviceInfo(
        ola::OLA_PLUGIN_OPENPIXELCONTROL,
        ola::NewSingleCallback(this, &OlaReader::OnDevices, &alias, &done));
    if (!Pump([&] { return done; }) || alias < 0) return false;
    return Set([&](ola::client::SetCallback* cb) {
      client_->Patch(static_cast<unsigned>(alias), channel, ola::client::INPUT_PORT, ola::client::PATCH, universe, cb);
    });
  }

  bool Register(uint32_t universe) {
    return Set([&](ola::client::SetCallback* cb) { client_->RegisterUniverse(universe, ola::client::REGISTER, cb); });
  }

  // Runs the client until `done` holds; false after a generous bound.
  template <typename Done>
  bool Pump(Done done, std::chrono::seconds bound = std::chrono::seconds(20)) {
    const auto limit = std::chrono::steady_clock::now() + bound;
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      select_.RunOnce(ola::TimeInterval(0, 5000));
    }
    return true;
  }

  // The newest data of each universe, and everything in arrival order.
  std::map<uint32_t, std::vector<uint8_t>> latest;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> received;

 private:
  template <typename Call>
  bool Set(Call call) {
    bool done = false, ok = false;
    call(ola::NewSingleCallback(this, &OlaReader::OnSet, &done, &ok));
    return Pump([&] { return done; }) && ok;
  }

  void OnSet(bool* done, bool* ok, const ola::client::Result& result) {
    *ok = result.Success();
    *done = true;
  }

  void OnDevices(int* alias, bool* done, const ola::client::Result& result,
                 const std::vector<ola::client::OlaDevice>& devices) {
    if (result.Success() && !devices.empty()) *alias = static_cast<int>(devices.front().Alias());
    *done = true;
  }

  void OnDmx(const ola::client::DMXMetadata& metadata, const ola::DmxBuffer& data) {
    std::vector<uint8_t> bytes(data.GetRaw(), data.GetRaw() + data.Size());
    latest[metadata.universe] = bytes;
    received.emplace_back(metadata.universe, std::move(bytes));
  }

  ola::io::SelectServer select_;
  std::unique_ptr<ola::network::TCPSocket> socket_;
  std::unique_ptr<ola::client::OlaClient> client_;
};

}  // namespace send_test
