/*
 * Loads real shared libraries through Plugin and checks both outcomes. The good one is followed
 * all the way: its factory makes a session, settings go in by name as text, and one frame between
 * Enter and Exit has to show their effect in the pixels. The bad ones must each fail in the
 * constructor with a reason of their own.
 */
#include "host/session/Plugin.h"

#include <gtest/gtest.h>

#include "host/session/ModeSession.h"
#include "host/session/Settings.h"
#include "tests/support/ExpectThrowMsg.h"
#include "tests/support/TempDir.h"

namespace {

using host::Plugin;
using host::PluginError;
using test_support::TempDir;

TEST(PluginTest, LoadsAModeAsAHostDoes) {
  // Declared before the session so that it is destroyed after it: the session works with the
  // factory this object supplied.
  Plugin plugin(HOST_TEST_MODE);
  host::ModeSession session(plugin.factory(), host::ParseLayout("grid:2x2"));
  EXPECT_EQ(session.Name(), "TestMode");
  host::ApplySetting(session, "Pattern", "Solid");
  host::ApplySetting(session, "Colour", "#102030");
  session.Enter();
  session.Frame(0);
  EXPECT_EQ(session.Pixels()[3].color, (RGB_t{0x10, 0x20, 0x30}));
  session.Exit();
}

TEST(PluginTest, RefusesWhatIsNotAModePlugin) {
  TempDir dir;
  test_support::WriteFile(dir / "text.so", "This text file is long enough to hold an ELF header, but it is not one.\n");
  const std::string text = dir / "text.so";
  const std::string missing = dir / "missing.so";
  EXPECT_THROW_MSG(Plugin{missing}, PluginError, "plug-in \"" + missing + "\": No such file or directory");
  EXPECT_THROW_MSG(Plugin{dir.path()}, PluginError, "plug-in \"" + dir.path() + "\": not a regular file");
  EXPECT_THROW_MSG(Plugin{text}, PluginError,
                   "plug-in \"" + text + "\": not a loadable shared library (" + text +
                       ": invalid ELF header)");
  EXPECT_THROW_MSG(Plugin{HOST_HALF_MODE}, PluginError,
                   std::string("plug-in \"") + HOST_HALF_MODE + "\": does not export DestroyMode");
}

}  // namespace
