#include "host/Settings.h"

#include <gtest/gtest.h>

#include "recording_mode.h"
#include "test_util.h"

namespace {

using host::ModeSession;
using host::SettingAction;
using host::SettingError;

struct SettingsTest : ::testing::Test {
  SettingsTest() : session(host_test::RecordingFactory(), host::ParseLayout("strip:2")) {}
  ModeSession session;
  Parameter* Find(const std::string& name) {
    for (Parameter* p : session.Parameters()) {
      if (p->name == name) return p;
    }
    return nullptr;
  }
  std::vector<SettingAction> Sets(std::initializer_list<const char*> texts) {
    std::vector<SettingAction> actions;
    for (const char* t : texts) actions.push_back(host::ParseAssignment(t));
    return actions;
  }
};

TEST_F(SettingsTest, AppliesInOrderReadingTheListAgainAfterEachChange) {
  // "Count" and "Color 3" exist only once the earlier change made them appear.
  host::ApplyActions(session, Sets({"Mode=Colors", "Count=5", "Color 3=#ff8000", "Speed= 2.5 ", "Flag=no",
                                    "Name=a=b"}));
  ASSERT_NE(Find("Color 5"), nullptr);
  EXPECT_EQ(Find("Color 6"), nullptr);
  EXPECT_EQ(Find("Color 3")->to_string(), "#FF8000");
  EXPECT_EQ(Find("Count")->to_string(), "5");
  EXPECT_EQ(Find("Speed")->to_string(), "2.500000");
  EXPECT_EQ(Find("Flag")->to_string(), "False");
  EXPECT_EQ(Find("Name")->to_string(), "a=b");
}

TEST_F(SettingsTest, RunsCommandsInOrderWithSettings) {
  std::vector<SettingAction> actions = Sets({"Speed=3"});
  actions.push_back({SettingAction::Type::Run, "Reset", ""});
  host::ApplyActions(session, actions);
  EXPECT_EQ(Find("Speed")->to_string(), "0.500000");
  EXPECT_EQ(host_test::Log().calls.back(), "reset");
}

TEST_F(SettingsTest, RefusesWhatTheUserCannotHaveMeant) {
  const std::pair<const char*, std::string> cases[] = {
      {"Count=5", "unknown setting \"Count\"; the mode offers: \"Mode\", \"Speed\", \"Flag\", \"Name\", \"Note\", "
                  "\"Reset\", \"Boom\""},
      {"Speed=fast", "setting \"Speed\" (real, 0 to 10): \"fast\" is not a finite number"},
      {"Speed=nan", "setting \"Speed\" (real, 0 to 10): \"nan\" is not a finite number"},
      {"Speed=1e999", "setting \"Speed\" (real, 0 to 10): \"1e999\" is not a finite number"},
      {"Speed=11", "setting \"Speed\" (real, 0 to 10): 11 is out of range"},
      {"Speed=", "setting \"Speed\" (real, 0 to 10): \"\" is not a finite number"},
      {"Flag=maybe", "setting \"Flag\" (flag): \"maybe\" is not one of True, False, true, false, 1, 0, yes, no, "
                     "Yes, No"},
      {"Mode=colors", "setting \"Mode\" (choice): \"colors\" is not one of \"Plain\", \"Colors\""},
      {"Note=x", "setting \"Note\" is a label and has no value"},
      {"Reset=1", "setting \"Reset\" is a command: use --run \"Reset\""},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_THROW_MSG(host::ApplyActions(session, Sets({text})), SettingError, message);
  }
  host::ApplyActions(session, Sets({"Mode=Colors"}));
  const std::pair<const char*, std::string> more[] = {
      {"Count=12abc", "setting \"Count\" (integer, 2 to 16): \"12abc\" is not an integer"},
      {"Count=17", "setting \"Count\" (integer, 2 to 16): 17 is out of range"},
      {"Count=99999999999", "setting \"Count\" (integer, 2 to 16): 99999999999 is out of range"},
      {"Color 1=FF8000", "setting \"Color 1\" (colour): \"FF8000\" is not a colour of the form #RRGGBB"},
      {"Color 1=#F", "setting \"Color 1\" (colour): \"#F\" is not a colour of the form #RRGGBB"},
  };
  for (const auto& [text, message] : more) {
    EXPECT_THROW_MSG(host::ApplyActions(session, Sets({text})), SettingError, message);
  }
  // Nothing of the refused values reached the mode.
  EXPECT_EQ(Find("Count")->to_string(), "2");
  EXPECT_EQ(Find("Color 1")->to_string(), "#000000");
  EXPECT_EQ(Find("Speed")->to_string(), "0.500000");

  EXPECT_THROW_MSG(host::ParseAssignment("Speed"), SettingError, "--set expects NAME=VALUE, got \"Speed\"");
  EXPECT_THROW_MSG(host::RunCommand(session, "Speed"), SettingError,
                   "setting \"Speed\" (real, 0 to 10) is not a command");
  EXPECT_THROW_MSG(host::RunCommand(session, "Boom"), SettingError, "command \"Boom\" failed: no");
  EXPECT_THROW_MSG(host::RunCommand(session, "Nope"), SettingError,
                   "unknown setting \"Nope\"; the mode offers: \"Mode\", \"Count\", \"Color 1\", \"Color 2\", "
                   "\"Speed\", \"Flag\", \"Name\", \"Note\", \"Reset\", \"Boom\"");
}

}  // namespace
