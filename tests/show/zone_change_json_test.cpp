// The written form of live changes and states: what reads, what is refused
// and why (exact texts), and that a state written and read again is the
// same state.
#include "host/show/ZoneChangeJson.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/show/HomeAssistant.h"
#include "tests/support/TempDir.h"
#include "tests/support/ExpectThrowMsg.h"

namespace {

using host::show::ChangeError;
using host::show::ReadZoneChange;
using host::show::ReadZoneState;
using host::show::ZoneChange;

TEST(ZoneChangeJson, ReadsEveryFieldInItsOrder) {
  const ZoneChange c = ReadZoneChange(
      R"({"settings": {"Color Mode": "Chasers", "Scale": 0.5, "Count": 3, "Mirror": true},
          "entry": 1, "on": false, "brightness": 0.25, "at": 946684800123})",
      "");
  const host::show::SettingList settings = {{"Color Mode", "Chasers"}, {"Scale", "0.5"}, {"Count", "3"}, {"Mirror", "true"}};
  EXPECT_EQ(c.settings, settings);
  EXPECT_EQ(c.entry, 1);
  EXPECT_EQ(c.on, false);
  EXPECT_EQ(c.brightness, 0.25);
  EXPECT_EQ(c.at, 946684800123);
  EXPECT_FALSE(c.whole);
  // Written again, it reads the same.
  const ZoneChange again = ReadZoneChange(host::show::WriteZoneChange(c), "");
  EXPECT_EQ(again.settings, c.settings);
  EXPECT_EQ(again.entry, c.entry);
  EXPECT_EQ(again.at, c.at);
}

TEST(ZoneChangeJson, APresetIsADocumentOrANameInThePresetsFolder) {
  const ZoneChange doc = ReadZoneChange(R"({"preset": {"mode": "Plasma", "settings": {"Scale": "0.2"}}})", "");
  EXPECT_EQ(doc.preset, R"({"mode":"Plasma","settings":{"Scale":"0.2"}})");
  EXPECT_EQ(doc.presetName, "");

  test_support::TempDir dir;
  test_support::WriteFile(dir / "sunset.json", R"({"mode": "Plasma", "settings": {}})");
  const ZoneChange named = ReadZoneChange(R"({"preset": "sunset"})", dir.path());
  EXPECT_EQ(named.preset, R"({"mode": "Plasma", "settings": {}})");
  EXPECT_EQ(named.presetName, "sunset");
  // A state names it again, so every host reads its own copy.
  host::show::ZoneLive live;
  live.preset = named.preset;
  live.presetName = "sunset";
  live.since = 42;
  EXPECT_EQ(host::show::WriteZoneState(live), R"({"on":true,"brightness":1.0,"preset":"sunset","at":42})");
  EXPECT_EQ(ReadZoneState(host::show::WriteZoneState(live), dir.path()).presetName, "sunset");
}

TEST(ZoneChangeJson, AStateIsTakenWholeWithTheStartOfItsEntry) {
  host::show::ZoneLive live;
  live.settings = {{"Scale", "0.4"}};
  live.entry = 1;
  live.entryAt = 5000;
  live.on = false;
  live.brightness = 0.5;
  live.since = 7000;
  const std::string text = host::show::WriteZoneState(live);
  EXPECT_EQ(text, R"({"on":false,"brightness":0.5,"settings":{"Scale":"0.4"},"entry":1,"entry_at":5000,"at":7000})");
  const ZoneChange state = ReadZoneState(text, "");
  EXPECT_TRUE(state.whole);
  EXPECT_FALSE(state.at);  // taken at once: it took effect long ago
  EXPECT_EQ(state.entryAt, 5000);
  EXPECT_EQ(state.settings, live.settings);
  EXPECT_EQ(state.on, false);

  // Paused and shifted: held at the same show time, shifted as much.
  live.paused = true;
  live.pausedAt = 6000;
  live.shiftMs = -1500;
  const std::string held = host::show::WriteZoneState(live);
  EXPECT_NE(held.find(R"("paused":true,"paused_at":6000,"shift_ms":-1500)"), std::string::npos) << held;
  const ZoneChange again = ReadZoneState(held, "");
  EXPECT_EQ(again.paused, true);
  EXPECT_EQ(again.pausedAt, 6000);
  EXPECT_EQ(again.shiftMs, -1500);
}

TEST(ZoneChangeJson, BadMessagesAreRefusedWithTheirPathAndReason) {
  test_support::TempDir dir;
  struct Case {
    std::string text;
    std::string folder;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"not json", "", "not JSON: parse error at line 1, column 2: syntax error while parsing value - invalid literal; last read: 'no'"},
      {R"({"on": true)", "", "not JSON: parse error at line 1, column 12: syntax error while parsing object - unexpected end of input; "
       "expected '}'"},
      {R"({"brightness": 1e309})", "", "not JSON: number overflow parsing '1e309'"},
      {"[1, 2]", "", "the message must be a JSON object"},
      {"{}", "", "the message changes nothing"},
      {R"({"at": 5})", "", "the message changes nothing"},
      {R"({"colour": "red"})", "", "colour: unknown; a change has settings, preset, entry, on, brightness, paused, shift_ms and at"},
      {"{\"on\\ntry\": 1}", "", "\"on\\x0Atry\": unknown; a change has settings, preset, entry, on, brightness, paused, shift_ms and at"},
      {R"({"settings": {"A\"B": null}})", "", "settings.\"A\\\"B\": must be a string, a number or true or false"},
      {R"({"on": "yes"})", "", "on: must be true or false"},
      {R"({"paused": 1})", "", "paused: must be true or false"},
      {R"({"shift_ms": 0.5})", "", "shift_ms: must be a whole number of show milliseconds"},
      {R"({"paused_at": 5})", "", "paused_at: unknown; a change has settings, preset, entry, on, brightness, paused, shift_ms and at"},
      {R"({"brightness": "half"})", "", "brightness: must be a number from 0 to 1"},
      {R"({"entry": "2"})", "", "entry: must be a whole number, the playlist entry from 0"},
      {R"({"entry": 1.5})", "", "entry: must be a whole number, the playlist entry from 0"},
      {R"({"entry": 1, "at": 1.5})", "", "at: must be a whole number of show milliseconds"},
      {R"({"entry": 1, "at": 18446744073709551615})", "", "at: must be a whole number of show milliseconds"},
      {R"({"settings": [1]})", "", "settings: must be an object of setting names and values"},
      {R"({"settings": {"Scale": [1]}})", "", "settings.Scale: must be a string, a number or true or false"},
      {R"({"settings": {"Scale": null}})", "", "settings.Scale: must be a string, a number or true or false"},
      {R"({"preset": 3})", "", "preset: must be a preset's name or a preset document (an object)"},
      {R"({"preset": "sunset"})", "", "preset: this show has no presets folder; give the preset as an object"},
      {R"({"preset": "../etc/passwd"})", dir.path(),
       "preset: \"../etc/passwd\" is not a preset's name (letters, digits, space, - _ . and not starting with a dot)"},
      {R"({"preset": "nowhere"})", dir.path(), "preset: no preset is called \"nowhere\""},
      {R"({"preset": {"a": {"b": {"c": {"d": {"e": {"f": {"g": {"h": {}}}}}}}}}})", "",
       "the message nests deeper than 8 levels"},
      {std::string(host::show::kMaxChangeBytes + 1, ' '), "", "the message is 65537 bytes, more than the limit of 65536"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    EXPECT_THROW_MSG(ReadZoneChange(c.text, c.folder), ChangeError, c.error);
  }
  EXPECT_THROW_MSG(ReadZoneState(R"({"on": true, "entry_at": "x"})", ""), ChangeError,
                   "entry_at: must be a whole number of show milliseconds");
}

TEST(HomeAssistantLight, CommandsBecomeChangesInTheShowsForm) {
  const std::vector<host::show::LightEffect> effects = {{"sunset", "sunset", -1}, {"entry 2", "", 1}};
  struct Case {
    std::string command;
    std::string change;  // or the refusal
  };
  const std::vector<Case> cases = {
      {R"({"state": "ON", "brightness": 51})", R"({"on":true,"brightness":0.2})"},
      {R"({"state": "OFF", "transition": 2})", R"({"on":false})"},
      {R"({"effect": "sunset"})", R"({"preset":"sunset"})"},
      {R"({"state": "ON", "effect": "entry 2"})", R"({"on":true,"entry":1})"},
      {R"({"state": "on"})", "state: must be \"ON\" or \"OFF\""},
      {R"({"brightness": 300})", "brightness: must be a number from 0 to 255"},
      {R"({"effect": "disco"})", "effect: \"disco\" is not one of this light's effects"},
      {R"({"color": {"r": 255}})", "color: not something this light does (it has state, brightness and effect)"},
      {"ON", "a light command must be a JSON object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    try {
      EXPECT_EQ(host::show::LightCommandToChange(c.command, effects), c.change);
    } catch (const ChangeError& e) {
      EXPECT_EQ(e.what(), c.change);
    }
  }
  host::show::ZoneLive live;
  live.entry = 1;
  live.brightness = 0.5;
  EXPECT_EQ(host::show::LightState(live, effects),
            R"({"state":"ON","color_mode":"brightness","brightness":128,"effect":"entry 2"})");
}

}  // namespace
