// `modehost send` as a user meets it: the mistakes it refuses, and a live
// run against a stand-in controller that is dropped mid-run and then ended
// by a signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "process.h"
#include "send_listener.h"
#include "test_util.h"

namespace {

using host_test::Child;
using host_test::TempDir;
using send_test::FakeController;

// The expected error text is compared whole, so a changed word or a stray extra line on stderr
// fails the case.
TEST(SendCommand, RefusesWhatCannotWork) {
  // FreePort closes its socket before it returns and the test starts nothing on the port, so the
  // cases that use it name an address without a listener.
  const uint16_t free = send_test::FreePort();
  ASSERT_NE(free, 0);
  const std::string port = std::to_string(free);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::string help = "Run with --help for more information.\n";
  // The sizes sit just past a limit at three bytes a light: 171 lights take 513 bytes, one more
  // than a DMX universe of 512 holds, and 21846 take 65538, more than the 16-bit length of a
  // message can state (21845 take exactly 65535). Cases with status 105 blame an option's value
  // and end with the help line; those with status 1 do not.
  const Case cases[] = {
      {{}, 1, "modehost: nothing to send to: give --ola UNIVERSE and/or --opc HOST:PORT[/CHANNEL]\n"},
      {{"--ola", "1", "--ola-port", port}, 1,
       "modehost: no OLA daemon answers on 127.0.0.1:" + port +
           ": start one (olad, or the ola service) or give its RPC port with --ola-port\n"},
      {{"--ola", "2147483647", "--layout", "strip:171"}, 1,
       "modehost: the zone's 171 lights need 2 universes from 2147483647, beyond the last universe 2147483647\n"},
      {{"--layout", "strip:21846", "--opc", "127.0.0.1:" + port}, 1,
       "modehost: a zone of 21846 lights needs 2 Open Pixel Control messages of at most 21845 lights on consecutive "
       "channels, which cannot start on the broadcast channel 0: give a channel from 1, e.g. HOST:PORT/1\n"},
      {{"--opc", "127.0.0.1:0"}, 105,
       "--opc: Open Pixel Control address \"127.0.0.1:0\": the port must be a number from 1 to 65535 (expected "
       "HOST:PORT/CHANNEL, e.g. 127.0.0.1:7890/0)\n" + help},
      {{"--opc", "127.0.0.1", "--order", "RGBW"}, 105,
       "--order: unknown colour order \"RGBW\": use RGB, GRB, BGR, RBG, GBR or BRG\n" + help},
      {{"--opc", "127.0.0.1", "--gamma", "0"}, 105,
       "--gamma: gamma 0 is out of range: it must be above 0 and at most 10\n" + help},
      {{"--opc", "127.0.0.1", "--gamma", "2x"}, 105, "--gamma: gamma \"2x\" is not a number\n" + help},
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::vector<std::string> args = {MODEHOST, "send", HOST_TEST_MODE};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const host_test::RunResult r = host_test::RunIn(dir, args);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.err, c.err);
  }
}

// Frames keep flowing through a dropped connection (no SIGPIPE, a
// reconnection), and SIGINT or SIGTERM ends the run in order: onExit, then
// DestroyMode, the connection closed, the frames reported, status 0.
TEST(SendCommand, SurvivesALostControllerAndStopsCleanlyOnASignal) {
  // Both signals get a fresh controller, directory and log, so the second round cannot pass on
  // what the first left behind.
  for (int signal : {SIGINT, SIGTERM}) {
    FakeController controller;
    ASSERT_TRUE(controller.ok());
    TempDir dir;
    const std::string log = dir / "calls.log";
    Child child({MODEHOST, "send", HOST_TEST_MODE, "--layout", "strip:4", "--fps", "100", "--opc",
                 "127.0.0.1:" + std::to_string(controller.port()) + "/2"},
                {"HOST_TEST_MODE_LOG=" + log}, dir / "out.txt", dir / "err.txt");
    ASSERT_TRUE(child.started());
    // The controller accepts and reads only inside Poll, so the waiting condition has to drive it.
    // Three messages show that frames are flowing before the connection is cut.
    ASSERT_TRUE(host_test::Eventually([&] {
      controller.Poll();
      return controller.messages.size() >= 3;
    }));
    controller.Drop(/*reset=*/true);
    // Cleared so that the three messages awaited next must come over the second connection.
    controller.messages.clear();
    ASSERT_TRUE(host_test::Eventually([&] {
      controller.Poll();
      // Exactly 2 means one reconnection; a sender that kept reconnecting would overshoot and time
      // out here.
      return controller.accepted() == 2 && controller.messages.size() >= 3;
    }));
    for (const send_test::OpcMessage& m : controller.messages) {
      EXPECT_EQ(m.channel, 2);
      // Four lights at three bytes each; the channel comes from the "/2" in the address.
      EXPECT_EQ(m.data.size(), 12u);
    }

    child.Signal(signal);
    const host_test::RunResult r = child.Wait();
    EXPECT_EQ(r.status, 0) << r.err;
    // Read after Wait, when the child has ended and its log is complete.
    const std::string calls = host_test::ReadFile(log);
    // "create\nenter\n" and "exit\ndestroy\n" are 13 characters each. Checking just both ends
    // leaves the number of frames between them open.
    EXPECT_EQ(calls.substr(0, 13), "create\nenter\n");
    EXPECT_EQ(calls.substr(calls.size() - 13), "exit\ndestroy\n");
    EXPECT_NE(r.err.find("; stopped by signal " + std::to_string(signal) + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": connection lost ("), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" channel 2: connected\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" skipped, 2 connections\n"), std::string::npos) << r.err;
    // The connection was closed on the way out.
    EXPECT_TRUE(host_test::Eventually([&] {
      // connected() changes only when Poll reads the end of the stream, so the wait has to keep
      // polling.
      controller.Poll();
      return !controller.connected();
    }));
  }
}

}  // namespace
