// A plug-in given by name is looked up in the plug-in folders; a path is
// taken as it is.
#include "host/session/PluginSearch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "host/session/Plugin.h"
#include "tests/support/ExpectThrowMsg.h"
#include "tests/support/TempDir.h"

using host::FindPlugin;
using host::PluginError;
using host::PluginFolders;
using test_support::TempDir;
using test_support::WriteFile;

// A slash anywhere, or the ending .so in upper or lower case, makes the text a path. It comes back
// unchanged, without a check that the file exists.
TEST(PluginSearch, APathIsTakenAsItIs) {
  // None of these exists: a path is never looked up, and names none.
  for (const char* path : {"build/plasma.so", "./plasma", "/no/such/mode", "plasma.so", "Plasma.SO", "../x.so"}) {
    EXPECT_EQ(FindPlugin(path, {"/nowhere"}), path);
  }
}

TEST(PluginSearch, ANameIsTheFirstFoldersRegularFile) {
  TempDir firstDir, secondDir;
  const std::string first = firstDir.path(), second = secondDir.path();
  WriteFile(second + "/ripples.so", "");
  WriteFile(second + "/ripples.v2.so", "");
  WriteFile(first + "/plasma.so", "");
  WriteFile(second + "/plasma.so", "");
  // A folder of that name is no plug-in: the search goes on past it.
  ::mkdir((first + "/ripples.so").c_str(), 0700);

  // Both folders hold plasma.so, so the two calls differ only in the order of the folders, and
  // that order decides.
  EXPECT_EQ(FindPlugin("plasma", {first, second}), first + "/plasma.so");
  EXPECT_EQ(FindPlugin("plasma", {second, first}), second + "/plasma.so");
  EXPECT_EQ(FindPlugin("ripples", {first, second}), second + "/ripples.so");
  // The dot in the name is not taken for an extension: .so is still added.
  EXPECT_EQ(FindPlugin("ripples.v2", {first, second}), second + "/ripples.v2.so");
  EXPECT_THROW_MSG(FindPlugin("waves", {first, second}), PluginError,
                   "plug-in \"waves\": no waves.so in the plug-in folders (" + first + ", " + second +
                       "); give the file's path or add its folder to MODEHOST_PLUGIN_PATH");
  ::rmdir((first + "/ripples.so").c_str());
  // With no folders to list, the message says none instead of leaving the brackets empty.
  EXPECT_THROW_MSG(FindPlugin("waves", {}), PluginError,
                   "plug-in \"waves\": no waves.so in the plug-in folders (none); give the file's path or add "
                   "its folder to MODEHOST_PLUGIN_PATH");
}

TEST(PluginSearch, ANameOfOtherCharactersIsRefused) {
  // Each of these breaks the rule for names: the empty text, a leading dot, a space, a backslash
  // or a colon. The refusal has its own message, not the one for a name that was looked up in
  // vain.
  for (const char* bad : {"", "..", ".plasma", "plasma v2", "pl\\asma", "pl:asma"}) {
    EXPECT_THROW_MSG(FindPlugin(bad, {"/usr/lib"}), PluginError,
                     "plug-in \"" + std::string(bad) +
                         "\": neither a file (a path with '/' or a name ending in .so) nor a plug-in name "
                         "(letters, digits, '-', '_' and '.', not starting with '.')");
  }
}

TEST(PluginSearch, TheEnvironmentsFoldersComeBeforeTheInstalledOne) {
  // A null pointer stands for an unset variable, and the next check treats an empty one alike:
  // only the installed folder remains.
  const std::vector<std::string> none = PluginFolders(nullptr);
  ASSERT_EQ(none.size(), 1u) << "the installed folder, from this executable's location";
  EXPECT_EQ(PluginFolders(""), none);

  // Colons separate the folders. The empty parts at the start, in the middle and at the end of the
  // text below are dropped, while a relative folder and one with a space are kept as written. The
  // installed folder goes last, so the user's folders win.
  std::vector<std::string> want = {"/a", "b", "/c d"};
  want.push_back(none.back());
  EXPECT_EQ(PluginFolders(":/a::b:/c d:"), want);
}
