/*
 * Checks how text from the command line becomes settings of a mode: an assignment is split into
 * name and value, the name is looked up in the list the mode offers at that moment, and the value
 * is checked against kind and range before the mode gets it. Actions run in order, and a choice
 * can add settings that a later action names. Refusals arrive as SettingError, whose full wording
 * the tests pin down because the user reads it. The results are read back through the mode's own
 * parameters.
 */
#include "host/session/Settings.h"

#include <gtest/gtest.h>

#include "tests/support/ExpectThrowMsg.h"
#include "tests/support/ModeLog.h"

namespace {

using host::ModeSession;
using host::SettingAction;
using host::SettingError;

// GoogleTest builds a new fixture for each test, so settings changed in one test do not reach the
// next.
struct SettingsTest : ::testing::Test {
  SettingsTest() : session(test_support::TestModeFactory(), host::ParseLayout("strip:2")) {}
  ModeSession session;
  // Looks in the current list and returns null for a name that is not offered now, which tests use
  // to show that a setting is absent. Tests that dereference the result rely on the setting being
  // listed.
  Parameter* Find(const std::string& name) {
    for (Parameter* p : session.Parameters()) {
      if (p->name == name) return p;
    }
    return nullptr;
  }
  // Goes through the same parser as NAME=VALUE on the command line, so a text without "=" throws
  // here, before an action is applied.
  std::vector<SettingAction> Sets(std::initializer_list<const char*> texts) {
    std::vector<SettingAction> actions;
    for (const char* t : texts) actions.push_back(host::ParseAssignment(t));
    return actions;
  }
};

TEST_F(SettingsTest, AppliesInOrderReadingTheListAgainAfterEachChange) {
  // "Color 3" exists only once the choice made it appear, "Color 5" only once the count did.
  host::ApplyActions(session, Sets({"Pattern=Colors", "Count=5", "Color 5=#ff8000", "Speed=2.5", "Mirror=yes",
                                    "Title=a=b"}));
  ASSERT_NE(Find("Color 5"), nullptr);
  EXPECT_EQ(Find("Color 6"), nullptr);
  EXPECT_EQ(Find("Color 5")->to_string(), "#FF8000");
  EXPECT_EQ(Find("Count")->to_string(), "5");
  EXPECT_EQ(Find("Speed")->to_string(), "2.500000");
  EXPECT_EQ(Find("Mirror")->to_string(), "True");
  // The split is at the first "=", so the rest of the text, "a=b", is the value.
  EXPECT_EQ(Find("Title")->to_string(), "a=b");
}

TEST_F(SettingsTest, RunsCommandsInOrderWithSettings) {
  std::vector<SettingAction> actions = Sets({"Speed=3"});
  actions.push_back({SettingAction::Type::kRun, "Reset", ""});
  host::ApplyActions(session, actions);
  // Speed is 3 until Reset puts it back to 1. Run the other way round, the two actions would leave
  // 3, so this value proves the order.
  EXPECT_EQ(Find("Speed")->to_string(), "1.000000");
  EXPECT_EQ(test_support::Log().calls.back(), "reset");
}

TEST_F(SettingsTest, RefusesWhatTheUserCannotHaveMeant) {
  // These run while the pattern is not "Colors", which is why "Color 1" is unknown here although
  // it is accepted later. "1e999" is well formed but too large for a double and so gets another
  // message than "nan", which is not in the accepted form at all. Choices are compared with their
  // case: "colors" is not "Colors".
  const std::pair<const char*, std::string> cases[] = {
      {"Color 1=#FFFFFF", "unknown setting \"Color 1\"; the mode offers: \"Pattern\", \"Speed\", \"Count\", "
                          "\"Mirror\", \"Title\", \"About\", \"Reset\", \"Boom\""},
      {"Speed=fast", "setting \"Speed\" (real, 0 to 10): \"fast\" is not a plain decimal number"},
      {"Speed=nan", "setting \"Speed\" (real, 0 to 10): \"nan\" is not a plain decimal number"},
      {"Speed=1e999", "setting \"Speed\" (real, 0 to 10): \"1e999\" is not a finite number"},
      {"Speed=11", "setting \"Speed\" (real, 0 to 10): 11 is out of range"},
      {"Speed=", "setting \"Speed\" (real, 0 to 10): \"\" is not a plain decimal number"},
      {"Mirror=maybe", "setting \"Mirror\" (flag): \"maybe\" is not one of True, False, true, false, 1, 0, yes, "
                       "no, Yes, No"},
      {"Pattern=colors", "setting \"Pattern\" (choice): \"colors\" is not one of \"Gradient\", \"Solid\", \"Colors\""},
      {"About=x", "setting \"About\" is a label and has no value"},
      {"Reset=1", "setting \"Reset\" is a command: use --run \"Reset\""},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_THROW_MSG(host::ApplyActions(session, Sets({text})), SettingError, message);
  }
  // Brings the colour settings into the list, so that the next cases fail on their values and not
  // on an unknown name.
  host::ApplyActions(session, Sets({"Pattern=Colors"}));
  // 99999999999 does not fit a 32-bit int, yet it must be reported as out of range like 9, not as
  // something other than an integer.
  const std::pair<const char*, std::string> more[] = {
      {"Count=12abc", "setting \"Count\" (integer, 1 to 8): \"12abc\" is not an integer"},
      {"Count=9", "setting \"Count\" (integer, 1 to 8): 9 is out of range"},
      {"Count=99999999999", "setting \"Count\" (integer, 1 to 8): 99999999999 is out of range"},
      {"Color 1=FF8000", "setting \"Color 1\" (colour): \"FF8000\" is not a colour of the form #RRGGBB"},
      {"Color 1=#F", "setting \"Color 1\" (colour): \"#F\" is not a colour of the form #RRGGBB"},
  };
  for (const auto& [text, message] : more) {
    EXPECT_THROW_MSG(host::ApplyActions(session, Sets({text})), SettingError, message);
  }
  // Nothing of the refused values reached the mode.
  EXPECT_EQ(Find("Count")->to_string(), "3");
  EXPECT_EQ(Find("Color 1")->to_string(), "#000000");
  EXPECT_EQ(Find("Speed")->to_string(), "1.000000");

  EXPECT_THROW_MSG(host::ParseAssignment("Speed"), SettingError, "--set expects NAME=VALUE, got \"Speed\"");
  EXPECT_THROW_MSG(host::RunCommand(session, "Speed"), SettingError,
                   "setting \"Speed\" (real, 0 to 10) is not a command");
  // The exception thrown inside the command comes back as a SettingError that carries its text,
  // here "no".
  EXPECT_THROW_MSG(host::RunCommand(session, "Boom"), SettingError, "command \"Boom\" failed: no");
  EXPECT_THROW_MSG(host::RunCommand(session, "Nope"), SettingError,
                   "unknown setting \"Nope\"; the mode offers: \"Pattern\", \"Color 1\", \"Color 2\", \"Color 3\", "
                   "\"Speed\", \"Count\", \"Mirror\", \"Title\", \"About\", \"Reset\", \"Boom\"");
}

// One rule for every kind: a value is taken as written. Numbers are plain
// decimals; nothing is trimmed, except that a text keeps what it is given.
TEST_F(SettingsTest, TakesEveryValueAsWritten) {
  host::ApplyActions(session, Sets({"Pattern=Colors"}));
  // A point needs digits on one side only, an exponent may use either case (25E-1 is 2.5), and
  // leading zeros are allowed. Title keeps its outer spaces, since for a text they are part of the
  // value.
  const std::pair<const char*, std::string> accepted[] = {
      {"Speed=2.5", "2.500000"}, {"Speed=.5", "0.500000"},   {"Speed=5.", "5.000000"},
      {"Speed=1e-3", "0.001000"}, {"Speed=25E-1", "2.500000"}, {"Speed=0", "0.000000"},
      {"Count=8", "8"},           {"Count=007", "7"},          {"Title= a b ", " a b "},
  };
  for (const auto& [text, shown] : accepted) {
    host::ApplyActions(session, Sets({text}));
    // Parsed once more just to get the name for the lookup.
    const SettingAction a = host::ParseAssignment(text);
    EXPECT_EQ(Find(a.name)->to_string(), shown) << text;
  }
  const std::string speed = "setting \"Speed\" (real, 0 to 10): ";
  const std::string spaces = " has spaces around it; a value is taken as written";
  // For kinds other than text, surrounding blanks, a tab included, get a message of their own
  // ahead of the check of the form: " 3" is refused for its space, while "+3" is no integer.
  const std::pair<const char*, std::string> refused[] = {
      {"Speed= 2.5 ", speed + "\" 2.5 \"" + spaces},
      {"Speed=2.5\t", speed + "\"2.5\t\"" + spaces},
      {"Speed=+1", speed + "\"+1\" is not a plain decimal number"},
      {"Speed=0x0.8p0", speed + "\"0x0.8p0\" is not a plain decimal number"},
      {"Speed=inf", speed + "\"inf\" is not a plain decimal number"},
      {"Speed=1e", speed + "\"1e\" is not a plain decimal number"},
      {"Speed=.", speed + "\".\" is not a plain decimal number"},
      {"Speed=1,5", speed + "\"1,5\" is not a plain decimal number"},
      {"Count=+3", "setting \"Count\" (integer, 1 to 8): \"+3\" is not an integer"},
      {"Count= 3", "setting \"Count\" (integer, 1 to 8): \" 3\"" + spaces},
      {"Pattern= Colors", "setting \"Pattern\" (choice): \" Colors\"" + spaces},
      {"Mirror=yes ", "setting \"Mirror\" (flag): \"yes \"" + spaces},
      {"Color 1=#FF8000 ", "setting \"Color 1\" (colour): \"#FF8000 \"" + spaces},
  };
  for (const auto& [text, message] : refused) {
    EXPECT_THROW_MSG(host::ApplyActions(session, Sets({text})), SettingError, message);
  }
}

// What passes the check reaches the mode as the very value checked: a real
// the mode's conversion cannot hold in full (it reports an underflow) is
// refused here, not by the mode after the check let it by.
TEST_F(SettingsTest, AcceptsExactlyTheRealsTheModeHolds) {
  // The limit is the smallest normal double. 1e-310 and 4.9e-324 lie below it, where a double
  // keeps fewer digits, and 1e-400 would become 0; the three are refused alike.
  const std::string tooSmall =
      "\" is too close to 0 to be held; use 0 or a number of at least 2.22507e-308 in size";
  const std::pair<const char*, std::string> refused[] = {
      {"1e-310", tooSmall},
      {"1e-400", tooSmall},
      {"4.9e-324", tooSmall},
      {"1e400", "\" is not a finite number"},
  };
  for (const auto& [value, message] : refused) {
    EXPECT_THROW_MSG(host::ApplySetting(session, "Speed", value), SettingError,
                     "setting \"Speed\" (real, 0 to 10): \"" + std::string(value) + message);
  }
  // The first value is the limit itself and must pass. 9.999999999999999999999 rounds to exactly
  // 10.0, the inclusive top of the range, so the range has to be checked on the converted number.
  const std::pair<const char*, double> held[] = {
      {"2.2250738585072014e-308", 2.2250738585072014e-308},
      {"0.1", 0.1},
      {"9.999999999999999999999", 10.0},
      {"0.000000000000000000000000000000000000000000001", 1e-45},
  };
  for (const auto& [value, expected] : held) {
    host::ApplySetting(session, "Speed", value);
    // Compares the doubles exactly; to_string shows six decimals and would turn the tiny values
    // into 0.000000.
    EXPECT_EQ(Find("Speed")->value.get<double>(), expected) << value;
  }
}

// The form follows the value the setting holds now, as the mode's own
// conversion does: a real setting that holds an integer takes integers.
TEST_F(SettingsTest, ChecksByTheValueTheSettingHolds) {
  // Puts an integer into a setting declared as real. "0.5" is then refused although the message
  // still describes the setting as real.
  Find("Speed")->setValue(ParameterValue(3), true);
  EXPECT_THROW_MSG(host::ApplySetting(session, "Speed", "0.5"), SettingError,
                   "setting \"Speed\" (real, 0 to 10): \"0.5\" is not an integer");
  host::ApplySetting(session, "Speed", "7");
  // Reading an int shows that the new value was stored as an integer too.
  EXPECT_EQ(Find("Speed")->value.get<int>(), 7);
}

}  // namespace
