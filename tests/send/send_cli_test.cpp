// `modehost send` as a user meets it: the mistakes it refuses, a run that
// reaches nobody, and a live run against a stand-in controller that is
// dropped mid-run and then ended by a signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <regex>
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

// Each case's stderr ends with `err` (a run that starts says more first) and
// holds `once`, if given, exactly once.
TEST(SendCommand, RefusesWhatCannotWork) {
  const test_support::HeldPort nobody;  // bound, never listening: every connection refused
  ASSERT_TRUE(nobody.ok());
  const std::string port = std::to_string(nobody.port());
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
    std::string once = "";
  };
  const std::string help = "Run with --help for more information.\n";
  const Case cases[] = {
      {{}, 1, "modehost: nothing to send to: give --ola UNIVERSE and/or --opc HOST:PORT[/CHANNEL]\n"},
      {{"--opc", "127.0.0.1", "--power", "0"}, 105,
       "--power: power budget 0 A is out of range: it must be above 0 and at most 100000\n" + help},
      {{"--opc", "127.0.0.1", "--power", "2A"}, 105, "--power: power budget \"2A\" is not a number\n" + help},
      {{"--opc", "127.0.0.1", "--power", "2", "--ma-per-channel", "0"}, 105,
       "--ma-per-channel: draw per channel 0 mA is out of range: it must be above 0 and at most 10000\n" + help},
      {{"--opc", "127.0.0.1", "--power", "2", "--ma-idle", "-1"}, 105,
       "--ma-idle: idle draw per light -1 mA is out of range: it must be from 0 to 10000\n" + help},
      {{"--opc", "127.0.0.1", "--ma-idle", "1"}, 107, "--ma-idle requires --power\n" + help},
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
      // A run that delivered nothing is a failure, whichever output it was;
      // a daemon not answering at start is tried again all along, as a
      // controller is.
      {{"--ola", "1", "--ola-port", port, "--seconds", "0.2", "--layout", "strip:2"}, 1,
       " skipped, 0 connections\nmodehost: no frame reached OLA universe 1 on 127.0.0.1:" + port + "\n",
       "modehost send: OLA universe 1 on 127.0.0.1:" + port +
           ": no daemon answers (start olad, or the ola service); retrying in the background\n"},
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
    if (!c.once.empty()) {
      const std::size_t at = r.err.find(c.once);
      EXPECT_NE(at, std::string::npos) << r.err;
      EXPECT_EQ(r.err.find(c.once, at + 1), std::string::npos) << r.err;
    }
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

// --power holds each output to its budget: the test mode's solid orange
// (255, 128, 0) on 4 lights is 1532 of the byte sum at 20 mA a channel,
// 120 mA, against 60 mA, a cap of 765: every byte b becomes b * 32725 >> 16.
TEST(SendCommand, HoldsEachOutputToItsPowerBudget) {
  FakeController controller;
  ASSERT_TRUE(controller.ok());
  const std::string port = std::to_string(controller.port());
  TempDir dir;
  const test_support::RunResult r = test_support::RunIn(
      dir, {MODEHOST, "send", HOST_TEST_MODE, "--layout", "strip:4", "--set", "Pattern=Solid", "--fps", "50",
            "--seconds", "0.4", "--opc", "127.0.0.1:" + port + "/1", "--power", "0.06"});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(test_support::Eventually([&] {
    controller.Poll();
    return !controller.connected() && !controller.messages.empty();
  }));
  const std::vector<uint8_t> limited = {127, 63, 0, 127, 63, 0, 127, 63, 0, 127, 63, 0};
  for (std::size_t i = 0; i + 1 < controller.messages.size(); ++i) EXPECT_EQ(controller.messages[i].data, limited);
  EXPECT_EQ(controller.messages.back().data, std::vector<uint8_t>(12, 0)) << "the black frame as it stops";
  const std::string name = "modehost send: OPC 127.0.0.1:" + port + " channel 1: ";
  EXPECT_NE(r.err.find(name + "power limiting began at 49 %\n"), std::string::npos) << r.err;
  // Every frame handed to the output, sent or skipped, was limited.
  const std::regex summary(" skipped, 1 connection; power limited (\\d+) of \\1 frames, lowest 49 %\n");
  EXPECT_TRUE(std::regex_search(r.err, summary)) << r.err;
}

}  // namespace
