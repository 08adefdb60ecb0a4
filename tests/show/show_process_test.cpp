// `modehost show` as the service manager runs it: the notification
// protocol (READY, watchdog pings from the frame loop, RELOADING, STOPPING)
// and SIGHUP reloads, against the real process and real OPC listeners.
//
// The test plays the service manager: its own NOTIFY_SOCKET (a unix
// datagram socket in a temporary directory) and WATCHDOG_USEC in the
// child's environment. A stand-in is right here because the real service
// manager cannot run as PID 1 inside a test. WATCHDOG_PID is left unset
// (libsystemd would ignore the watchdog for any other process than the one
// it names).
//
// The host's test mode paints the time into its first light (red = the
// frame time / 10, mod 256, at "Speed" 1), so a listener can tell from the
// bytes alone whether a frame of the grid went missing.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/send/FakeController.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using send_test::FakeController;
using Clock = std::chrono::steady_clock;

// The service manager's end of the notification socket: every datagram,
// with the time it was read.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~NotifySocket() {
    if (fd_ >= 0) ::close(fd_);
    ::unlink(path_.c_str());
  }
  bool ok() const { return fd_ >= 0; }

  struct Message {
    std::string text;
    Clock::time_point at;
  };
  // Reads what has arrived.
  void Poll() {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n < 0) return;
      messages.push_back({std::string(buffer, static_cast<std::size_t>(n)), Clock::now()});
    }
  }
  std::vector<Message> messages;

 private:
  std::string path_;
  int fd_ = -1;
};

struct Pixel0 {
  uint8_t r, g, b;
};

// A show of two zones of the test mode, each to its own listener.
std::string ShowJson(uint16_t steadyPort, uint16_t changingPort, const std::string& changingLook) {
  const std::string mode = HOST_TEST_MODE;
  return R"({"fps": 40, "zones": [
  {"name": "steady", "layout": "strip:10@20", "plugin": ")" + mode + R"(", "settings": {"Speed": "1"},
   "outputs": [{"opc": "127.0.0.1:)" + std::to_string(steadyPort) + R"(/0"}]},
  {"name": "changing", "layout": "strip:10@20", "plugin": ")" + mode + R"(", "settings": )" + changingLook + R"(,
   "outputs": [{"opc": "127.0.0.1:)" + std::to_string(changingPort) + R"(/0"}]}
]}
)";
}

void Write(const std::string& path, const std::string& text) {
  // Whole or not at all, as an editor saving the file does.
  std::ofstream(path + ".new") << text;
  ::rename((path + ".new").c_str(), path.c_str());
}

class ShowProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(steady.ok() && changing.ok());
    ASSERT_TRUE(notify.ok());
    Write(show, ShowJson(steady.port(), changing.port(), R"({"Speed": "1"})"));
  }

  void Start(std::vector<std::string> env = {}) {
    env.push_back("NOTIFY_SOCKET=" + dir / "notify");
    env.push_back("WATCHDOG_USEC=400000");
    env.push_back("HOST_TEST_MODE_HOLD=" + hold);
    env.push_back("HOST_TEST_MODE_LOG=" + dir / "mode.log");
    child = std::make_unique<test_support::Child>(
        std::vector<std::string>{MODEHOST, "show", show, "--on-stop", "hold"}, env, dir / "out.txt", dir / "err.txt");
    ASSERT_TRUE(child->started());
  }

  // Runs the peers (listeners, notification socket) for a while, or until
  // `done` holds; false when the bound passes first.
  template <typename Done>
  bool Serve(Done done, Clock::duration bound = 30s) {
    const auto limit = Clock::now() + bound;
    for (;;) {
      steady.Poll();
      changing.Poll();
      notify.Poll();
      if (done()) return true;
      if (Clock::now() > limit) return false;
      std::this_thread::sleep_for(2ms);
    }
  }
  void ServeFor(Clock::duration d) {
    Serve([] { return false; }, d);
  }

  // The index of the first message `text` at or after `from`; -1 if none.
  int Find(const std::string& text, std::size_t from = 0) const {
    for (std::size_t i = from; i < notify.messages.size(); ++i) {
      if (notify.messages[i].text == text) return static_cast<int>(i);
    }
    return -1;
  }
  bool Await(const std::string& text, std::size_t from, Clock::duration bound = 30s) {
    return Serve([&] { return Find(text, from) >= 0; }, bound);
  }
  std::size_t Pings(std::size_t from = 0) const {
    std::size_t n = 0;
    for (std::size_t i = from; i < notify.messages.size(); ++i) n += notify.messages[i].text == "WATCHDOG=1";
    return n;
  }
  static std::size_t LineCount(const std::string& path) {
    std::ifstream in(path);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }
  static Pixel0 First(const send_test::OpcMessage& m) { return {m.data.at(0), m.data.at(1), m.data.at(2)}; }

  test_support::TempDir dir;
  std::string show = dir / "show.json";
  std::string hold = dir / "hold";
  FakeController steady, changing;
  NotifySocket notify{dir / "notify"};
  std::unique_ptr<test_support::Child> child;
};

TEST_F(ShowProcess, TellsTheServiceManagerItIsReadyAliveReloadingAndStopping) {
  // Held in its first frame (the instance's hidden one): nothing is ready
  // and nothing pings.
  Write(hold, "");
  Start();
  ServeFor(1500ms);
  EXPECT_EQ(Find("READY=1"), -1);
  EXPECT_EQ(Pings(), 0u);
  EXPECT_EQ(steady.messages.size() + changing.messages.size(), 0u);
  ::unlink(hold.c_str());
  ASSERT_TRUE(Await("READY=1", 0)) << child->OutputSoFar();
  const std::size_t ready = static_cast<std::size_t>(Find("READY=1"));
  // Ready once every zone's first frame went out.
  EXPECT_TRUE(Serve([&] { return !steady.messages.empty() && !changing.messages.empty(); }));

  // Pings at about half the interval (200 ms): a steady beat, none far too
  // often. How late they come on a busy machine is not the test's concern.
  const std::size_t before = Pings(ready);
  const auto start = Clock::now();
  ServeFor(2s);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const std::size_t pings = Pings(ready) - before;
  EXPECT_GE(pings, 2u);
  EXPECT_LE(pings, static_cast<std::size_t>(seconds / 0.2) + 2);

  // A held frame loop pings no more: wait until the mode is stuck in a frame
  // (its log stops growing), then listen.
  Write(hold, "");
  std::size_t lines = LineCount(dir / "mode.log");
  ASSERT_TRUE(Serve([&] {
    std::this_thread::sleep_for(100ms);
    const std::size_t now = LineCount(dir / "mode.log");
    const bool still = now == lines;
    lines = now;
    return still;
  }));
  const std::size_t held = notify.messages.size();
  ServeFor(1200ms);
  EXPECT_EQ(Pings(held), 0u);
  ::unlink(hold.c_str());
  EXPECT_TRUE(Serve([&] { return Pings(held) >= 2; })) << "no pings after the loop went on";

  // SIGHUP: reloading, then ready again.
  const std::size_t hup = notify.messages.size();
  child->Signal(SIGHUP);
  ASSERT_TRUE(Await("RELOADING=1", hup));
  EXPECT_TRUE(Await("READY=1", static_cast<std::size_t>(Find("RELOADING=1", hup))));

  const std::size_t term = notify.messages.size();
  child->Signal(SIGTERM);
  const test_support::RunResult r = child->Wait();
  notify.Poll();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_GE(Find("STOPPING=1", term), 0);
}

// Frame times (10 ms steps, mod 2560 ms) of the steady zone's frames, and
// how many frames of the 40 fps grid are missing between them.
std::size_t MissingFrames(const std::vector<send_test::OpcMessage>& messages) {
  std::size_t missing = 0;
  for (std::size_t i = 1; i < messages.size(); ++i) {
    const unsigned tens = static_cast<uint8_t>(messages[i].data.at(0) - messages[i - 1].data.at(0));
    // 25 ms a frame is 2 or 3 steps of 10 ms.
    const auto frames = static_cast<std::size_t>((tens * 10 + 12) / 25);
    if (frames > 1) missing += frames - 1;
  }
  return missing;
}

TEST_F(ShowProcess, AReloadKeepsTheUnchangedZoneCrossfadesTheChangedOneAndRefusesABrokenFile) {
  Start();
  ASSERT_TRUE(Await("READY=1", 0)) << child->OutputSoFar();
  ServeFor(500ms);
  const std::size_t beforeReload = steady.messages.size();
  ASSERT_GT(beforeReload, 0u);
  ASSERT_FALSE(changing.messages.empty());
  const Pixel0 old = First(changing.messages.back());

  // The changing zone turns solid (the test mode's "Colour" is 255,128,0).
  Write(show, ShowJson(steady.port(), changing.port(), R"({"Pattern": "Solid"})"));
  std::size_t hup = notify.messages.size();
  const std::size_t changingFrom = changing.messages.size();
  child->Signal(SIGHUP);
  ASSERT_TRUE(Await("RELOADING=1", hup));
  ASSERT_TRUE(Await("READY=1", static_cast<std::size_t>(Find("RELOADING=1", hup))));
  // Through the fade (2 s) and a little beyond.
  ASSERT_TRUE(Serve([&] {
    return changing.messages.size() > changingFrom &&
           First(changing.messages.back()).r == 255 && First(changing.messages.back()).g == 128 &&
           First(changing.messages.back()).b == 0;
  }));
  std::size_t between = 0;
  for (std::size_t i = changingFrom; i < changing.messages.size(); ++i) {
    const Pixel0 p = First(changing.messages[i]);
    between += p.g > old.g && p.g < 128;
  }
  EXPECT_GT(between, 0u) << "no crossfade frames";

  // A file that does not pass is refused, and the show goes on.
  Write(show, R"({"fps": 40, "zones": [{"name": "steady", "layout": "strip:10@20", "plugin": ")" +
                  std::string(HOST_TEST_MODE) + R"(", "colour": 1, "outputs": []}]})");
  hup = notify.messages.size();
  child->Signal(SIGHUP);
  ASSERT_TRUE(Await("RELOADING=1", hup));
  ASSERT_TRUE(Await("READY=1", static_cast<std::size_t>(Find("RELOADING=1", hup))));
  const std::size_t afterRefusal = steady.messages.size();
  const std::size_t changingAfter = changing.messages.size();
  EXPECT_TRUE(Serve([&] { return steady.messages.size() > afterRefusal + 10 && changing.messages.size() > changingAfter + 10; }));
  EXPECT_EQ(First(changing.messages.back()).r, 255) << "the refused file changed the running show";

  child->Signal(SIGTERM);
  const test_support::RunResult r = child->Wait();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("modehost show: zone \"changing\": changed, crossfading to its new look\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("modehost show: reloaded: 1 zone unchanged, 1 changed or added\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("modehost show: reload refused, the show goes on unchanged: zone \"steady\" (zones[0].colour): unknown key \"colour\" (a zone has name, layout, "
                       "plugin, preset, settings, outputs, playlist, schedule and hosts)"),
            std::string::npos)
      << r.err;

  // The steady zone went on through both reloads on its one connection,
  // and every frame of the grid its listener did not get is one the show
  // itself reports as late (a busy machine); a restart would lose more.
  steady.Poll();
  EXPECT_EQ(steady.accepted(), 1);
  EXPECT_EQ(changing.accepted(), 1);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.err, m, std::regex(R"((\d+) frames, (\d+) dropped \(late\))"))) << r.err;
  EXPECT_LE(MissingFrames(steady.messages), std::stoul(m[2]));
}

}  // namespace
