/*
 * Drives a ModeSession over a test mode and compares the calls that reach the mode with the order
 * it may rely on: create, enter, frames, exit, destroy. The factory and the mode share one log,
 * which asking for a factory starts afresh; a failure is therefore chosen after that call and
 * before the session is built. Sessions live in inner blocks where their destructor is part of
 * what is tested, and the log is read once the block has ended.
 */
#include "host/session/ModeSession.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/ExpectThrowMsg.h"
#include "tests/support/ModeLog.h"

namespace {

using host::ModeSession;
using test_support::Log;
using Calls = std::vector<std::string>;

TEST(ModeSessionTest, DrivesTheModeInContractOrder) {
  const host::ModeFactory factory = test_support::TestModeFactory();
  {
    ModeSession session(factory, host::ParseLayout("strip:3"));
    EXPECT_EQ(session.Name(), "TestMode");
    EXPECT_EQ(session.LightCount(), 3u);
    // Calls out of order throw std::logic_error and must not reach the mode: the log compared at
    // the end has no trace of them.
    EXPECT_THROW(session.Frame(1), std::logic_error);
    session.Enter();
    EXPECT_THROW(session.Enter(), std::logic_error);
    session.Frame(7);
    session.Frame(40);
    // Index 2 is the last light of the strip. Only the latest frame counts: time 40 adds 4 to red,
    // and the earlier frame at 7 leaves nothing behind.
    const pixel& p = session.Pixels()[2];  // the gradient, moved on by 40 / 10 at speed 1
    EXPECT_EQ(p.color, (RGB_t{static_cast<uint8_t>(static_cast<unsigned>(p.x) + 4), static_cast<uint8_t>(p.y),
                              static_cast<uint8_t>(static_cast<unsigned>(p.z) + 30)}));
    session.Exit();
    EXPECT_THROW(session.Frame(2), std::logic_error);
    EXPECT_THROW(session.Exit(), std::logic_error);
  }
  EXPECT_EQ(Log().calls, (Calls{"create", "enter", "frame 7", "frame 40", "exit", "destroy"}));
}

TEST(ModeSessionTest, LeavesTheModeEvenWhenEnterFailsOrNobodyCallsExit) {
  const host::ModeFactory factory = test_support::TestModeFactory();
  Log().failAt = "enter";
  {
    ModeSession session(factory, host::ParseLayout("strip:1"));
    EXPECT_THROW(session.Enter(), std::runtime_error);
    EXPECT_THROW(session.Frame(1), std::logic_error);
  }
  // A mode whose enter threw may have been set up in part, so it still gets its exit before it is
  // destroyed.
  EXPECT_EQ(Log().calls, (Calls{"create", "enter", "exit", "destroy"}));

  // Called for its effect on the log, which it empties along with failAt; the factory obtained
  // above stays in use.
  test_support::TestModeFactory();
  Log().failAt = "frame";
  {
    ModeSession session(factory, host::ParseLayout("strip:1"));
    session.Enter();
    EXPECT_THROW(session.Frame(5), std::runtime_error);
  }
  EXPECT_EQ(Log().calls, (Calls{"create", "enter", "frame 5", "exit", "destroy"}));

  // A mode that was never entered is not left.
  test_support::TestModeFactory();
  { ModeSession session(factory, host::ParseLayout("strip:1")); }
  EXPECT_EQ(Log().calls, (Calls{"create", "destroy"}));
}

TEST(ModeSessionTest, AFailedCreateLeavesNothingToDestroy) {
  const host::ModeFactory factory = test_support::TestModeFactory();
  Log().failAt = "create";
  // The exception leaves the constructor, so no session exists, and "destroy" must not follow for
  // a mode that was not made.
  EXPECT_THROW_MSG(ModeSession(factory, host::ParseLayout("strip:1")), std::runtime_error, "create failed on purpose");
  EXPECT_EQ(Log().calls, (Calls{"create"}));
}

TEST(ModeSessionTest, ReadsTheSettingsAgainOnlyAfterTheModeReportsAChange) {
  ModeSession session(test_support::TestModeFactory(), host::ParseLayout("strip:1"));
  EXPECT_EQ(session.ParameterChanges(), 1u);  // the mode reports once while it is created
  const std::size_t plain = session.Parameters().size();
  // Fetches the list anew on each call, so it sees settings that appeared since. It throws on a
  // missing name, which lets callers use the result without a null check.
  const auto find = [&](const std::string& name) {
    for (Parameter* p : session.Parameters()) {
      if (p->name == name) return p;
    }
    throw std::runtime_error("no setting " + name);
  };
  find("Pattern")->from_string("Colors");  // calls ParametersChanged
  // Three colours join the list because Count starts at 3; raising it to 5 below makes that five.
  EXPECT_EQ(session.Parameters().size(), plain + 3);
  // Settings can change between frames of a running mode.
  session.Enter();
  session.Frame(1);
  find("Count")->from_string("5");
  session.Frame(2);
  EXPECT_EQ(session.Parameters().size(), plain + 5);
}

}  // namespace
