// `modehost send` as a user meets it: the mistakes it refuses, a run that
// reaches nobody, and a live run against a stand-in controller that is
// dropped mid-run and then ended by a signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/send/FakeController.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HeldPort.h"
#include "tests/support/TempDir.h"

namespace {

using test_support::Child;
using test_support::TempDir;
using send_test::FakeController;

// Each case's stderr ends with `err` (a run that starts says more first).
TEST(SendCommand, RefusesWhatCannotWork) {
  const test_support::HeldPort nobody;  // bound, never listening: every connection refused
  ASSERT_TRUE(nobody.ok());
  const std::string port = std::to_string(nobody.port());
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::string help = "Run with --help for more information.\n";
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
      {{"--opc", "127.0.0.1", "--brightness", "2"}, 105,
       "--brightness: brightness 2 is out of range: it must be from 0 to 1\n" + help},
      {{"--opc", "127.0.0.1", "--brightness", "half"}, 105,
       "--brightness: brightness \"half\" is not a number\n" + help},
      {{"--opc", "127.0.0.1", "--on-stop", "grey"}, 105, "--on-stop: \"grey\" is neither black nor hold\n" + help},
      // A run that delivered nothing is a failure, whichever output it was.
      {{"--opc", "127.0.0.1:" + port + "/3", "--opc", "127.0.0.1:" + port, "--seconds", "0.2", "--layout", "strip:2"},
       1, " 0 connections\nmodehost: no frame reached OPC 127.0.0.1:" + port + " channel 3, OPC 127.0.0.1:" + port +
              " channel 0\n"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::vector<std::string> args = {MODEHOST, "send", HOST_TEST_MODE};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const test_support::RunResult r = test_support::RunIn(dir, args);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), c.err.size())), c.err) << r.err;
  }
}

// Frames keep flowing through a dropped connection (no SIGPIPE, a
// reconnection), and SIGINT or SIGTERM ends the run in order: a black frame
// last (unless told to hold the picture), onExit, then DestroyMode, the
// connection closed, the frames reported, status 0.
TEST(SendCommand, SurvivesALostControllerAndStopsCleanlyOnASignal) {
  const std::vector<uint8_t> black(12, 0);
  for (int signal : {SIGINT, SIGTERM}) {
    const bool hold = signal == SIGTERM;
    FakeController controller;
    ASSERT_TRUE(controller.ok());
    TempDir dir;
    const std::string log = dir / "calls.log";
    std::vector<std::string> args = {MODEHOST, "send", HOST_TEST_MODE, "--layout", "strip:4", "--fps", "100", "--opc",
                                     "127.0.0.1:" + std::to_string(controller.port()) + "/2"};
    if (hold) args.insert(args.end(), {"--on-stop", "hold"});
    Child child(args, {"HOST_TEST_MODE_LOG=" + log}, dir / "out.txt", dir / "err.txt");
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(test_support::Eventually([&] {
      controller.Poll();
      return controller.messages.size() >= 3;
    }));
    controller.Drop(/*reset=*/true);
    controller.messages.clear();
    // The new connection counts as back once it has carried frames for a
    // while (two seconds).
    ASSERT_TRUE(test_support::Eventually([&] {
      controller.Poll();
      return controller.accepted() == 2 &&
             test_support::ReadFile(dir / "err.txt").find(" channel 2: connected\n") != std::string::npos;
    })) << test_support::ReadFile(dir / "err.txt");
    for (const send_test::OpcMessage& m : controller.messages) {
      EXPECT_EQ(m.channel, 2);
      EXPECT_EQ(m.data.size(), 12u);
      EXPECT_NE(m.data, black);
    }

    child.Signal(signal);
    const test_support::RunResult r = child.Wait();
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string calls = test_support::ReadFile(log);
    EXPECT_EQ(calls.substr(0, 13), "create\nenter\n");
    EXPECT_EQ(calls.substr(calls.size() - 13), "exit\ndestroy\n");
    EXPECT_NE(r.err.find("; stopped by signal " + std::to_string(signal) + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": connection lost ("), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" channel 2: connected\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" skipped, 2 connections\n"), std::string::npos) << r.err;
    // The connection was closed on the way out, after the last frame.
    EXPECT_TRUE(test_support::Eventually([&] {
      controller.Poll();
      return !controller.connected();
    }));
    ASSERT_FALSE(controller.messages.empty());
    EXPECT_EQ(controller.messages.back().data == black, !hold);
  }
}

}  // namespace
