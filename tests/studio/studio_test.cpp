// The show studio's server against a running two-zone show: the zone list
// and layouts, per-zone settings applied whole or not at all, the level
// controls reaching the stream's bytes, named presets and the names that
// try to leave their folder, and the live state kept across a restart.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "host/serve/AccessGate.h"
#include "host/serve/AddressCode.h"
#include "host/serve/ServeError.h"
#include "host/studio/FileWriter.h"
#include "host/studio/PresetFolder.h"
#include "host/studio/StudioState.h"
#include "tests/serve/StudioClient.h"
#include "tests/studio/LiveShow.h"
#include "host/send/ColorCorrection.h"
#include "tests/support/HeldPort.h"
#include "tests/support/TempDir.h"

namespace {

using nlohmann::json;
namespace http = boost::beast::http;
using serve_test::Eventually;
using serve_test::Get;
using serve_test::Post;
using studio_test::Json;
using studio_test::LiveShow;
using studio_test::NextFrame;
using studio_test::TwoZones;

std::string SettingText(const json& info, const std::string& name) {
  for (const json& s : info["settings"]) {
    if (s["name"] == name) return s["text"].get<std::string>();
  }
  return "(none)";
}

using test_support::ReadFile;
using test_support::TempDir;

TEST(ShowStudio, ListsTheZonesWithTheirLayoutsPlugInsAndPlacesInOneLayout) {
  LiveShow live(TwoZones());
  const uint16_t port = live.port();
  const auto zones = Get(port, "/api/zones");
  ASSERT_EQ(zones.status, 200) << zones.body;
  const json list = Json(zones);
  ASSERT_EQ(list["zones"].size(), 2u);
  const json& wall = list["zones"][0];
  const json& door = list["zones"][1];
  EXPECT_EQ(wall["name"], "wall");
  EXPECT_EQ(wall["layout"], "grid:8x4@50");
  EXPECT_EQ(wall["plugin"], HOST_TEST_MODE);
  EXPECT_EQ(wall["lights"], 32);
  EXPECT_EQ(wall["offset"], 0);
  EXPECT_EQ(wall["playlist"].size(), 2u);
  EXPECT_EQ(wall["schedule"], "always on");
  EXPECT_EQ(door["lights"], 5);
  EXPECT_EQ(door["offset"], 32);

  // One layout of every light, in show coordinates: the door sits at x 500.
  const json all = Json(Get(port, "/api/layout"));
  EXPECT_EQ(all["lights"], 37);
  EXPECT_EQ(all["positions"][3 * 32], 500);
  const json one = Json(Get(port, "/api/zones/door/layout"));
  EXPECT_EQ(one["lights"], 5);
  EXPECT_EQ(one["source"], "strip:5@20,at=500,0");

  const json mode = Json(Get(port, "/api/zones/door/mode"));
  EXPECT_EQ(mode["mode"], "TestMode");
  EXPECT_EQ(SettingText(mode, "Pattern"), "Solid");

  const auto unknown = Get(port, "/api/zones/roof/mode");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(Json(unknown)["error"], "no zone is called \"roof\"");
  EXPECT_EQ(Get(port, "/api/zones/wall/nothing").status, 404);
  // HEAD as GET; a method a resource does not take: 405, naming those it does.
  EXPECT_EQ(serve_test::Request(port, http::verb::head, "/api/zones").status, 200);
  struct Wrong {
    http::verb method;
    std::string path, allow;
  };
  for (const Wrong& w : {Wrong{http::verb::post, "/api/zones", "GET, HEAD"}, {http::verb::get, "/api/control", "POST"},
                         {http::verb::put, "/api/zones/wall/preset", "GET, HEAD, POST"},
                         {http::verb::get, "/api/zones/wall/settings", "POST"},
                         {http::verb::post, "/api/zones/wall/mode", "GET, HEAD"}}) {
    const auto r = serve_test::Request(port, w.method, w.path);
    EXPECT_EQ(r.status, 405) << w.path;
    EXPECT_EQ(r.headers.count("Allow") ? r.headers.at("Allow") : "(none)", w.allow) << w.path;
  }

  // The status board is published once a second.
  ASSERT_TRUE(Eventually([&] { return Json(Get(port, "/api/status"))["zones"].size() == 2u; }));
}

TEST(ShowStudio, ASettingsBatchAppliesWholeOrNotAtAllAndSaysWhy) {
  LiveShow live(TwoZones());
  const uint16_t port = live.port();
  const auto refused = Post(port, "/api/zones/door/settings", R"({"Speed": "2", "Count": "99"})");
  EXPECT_EQ(refused.status, 400);
  const json r = Json(refused);
  EXPECT_EQ(r["error"], "zone \"door\": setting \"Count\" (integer, 1 to 8): 99 is out of range");
  EXPECT_EQ(SettingText(r["info"], "Speed"), "1.000000");
  EXPECT_EQ(SettingText(Json(Get(port, "/api/zones/door/mode")), "Speed"), "1.000000");

  const auto applied = Post(port, "/api/zones/door/settings", R"({"Speed": 2, "Count": "5"})");
  ASSERT_EQ(applied.status, 200) << applied.body;
  EXPECT_EQ(SettingText(Json(applied)["info"], "Speed"), "2.000000");
  EXPECT_EQ(SettingText(Json(applied)["info"], "Count"), "5");
  // The other zone is untouched.
  EXPECT_EQ(SettingText(Json(Get(port, "/api/zones/wall/mode")), "Speed"), "1.000000");

  EXPECT_EQ(Json(Post(port, "/api/zones/door/settings", "[1]"))["error"],
            "the body must be a JSON object {\"NAME\": \"VALUE\", ...}");
  EXPECT_EQ(Post(port, "/api/zones/door/run/Boom", "").status, 400);
  EXPECT_EQ(Post(port, "/api/zones/door/run/Reset", "").status, 200);
}

TEST(ShowStudio, TheDimmerAndBlackoutReachTheStreamForAZoneAndForTheWholeShow) {
  LiveShow live(TwoZones());
  const uint16_t port = live.port();
  serve_test::StreamReader reader(port);
  ASSERT_TRUE(reader.open());
  // The door is solid (255, 128, 0).
  const auto doorAt = [&](std::size_t light) {
    const serve_test::StreamFrame f = NextFrame(reader);
    EXPECT_EQ(f.lights, 37u);
    const std::size_t at = 3 * (32 + light);
    return f.rgb.size() > at + 2 ? std::vector<int>{f.rgb[at], f.rgb[at + 1], f.rgb[at + 2]} : std::vector<int>{};
  };
  EXPECT_EQ(doorAt(0), (std::vector<int>{255, 128, 0}));
  ASSERT_EQ(Post(port, "/api/zones/door/control", R"({"brightness": 0.5})").status, 200);
  ASSERT_TRUE(Eventually([&] { return doorAt(2) == std::vector<int>{128, 64, 0}; }));
  ASSERT_EQ(Post(port, "/api/zones/door/control", R"({"on": false})").status, 200);
  ASSERT_TRUE(Eventually([&] { return doorAt(4) == std::vector<int>{0, 0, 0}; }));
  EXPECT_EQ(Json(Get(port, "/api/zones"))["zones"][1]["live"]["on"], false);

  // The master: every zone.
  ASSERT_EQ(Post(port, "/api/control", R"({"on": true, "brightness": 1})").status, 200);
  ASSERT_TRUE(Eventually([&] { return doorAt(0) == std::vector<int>{255, 128, 0}; }));
  ASSERT_EQ(Post(port, "/api/control", R"({"on": false})").status, 200);
  ASSERT_TRUE(Eventually([&] {
    const serve_test::StreamFrame f = NextFrame(reader);
    return f.rgb.size() == 3u * 37 && std::all_of(f.rgb.begin(), f.rgb.end(), [](uint8_t b) { return b == 0; });
  }));

  struct Refused {
    std::string path, body, error;
  };
  const std::vector<Refused> refused = {
      {"/api/zones/door/control", R"({"brightness": 2})",
       "zone \"door\": brightness 2 is out of range: it must be from 0 to 1"},
      {"/api/zones/door/control", R"({"entry": 0})", "zone \"door\": zone \"door\" has no playlist"},
      {"/api/zones/wall/control", R"({"entry": 2})", "zone \"wall\": entry 2 is out of range: it must be from 0 to 1"},
      {"/api/zones/door/control", R"({"dim": 1})",
       "dim: unknown; a change has settings, preset, entry, on, brightness, paused, shift_ms and at"},
      {"/api/zones/door/control", R"({"on": 1})", "on: must be true or false"},
      {"/api/control", R"({"entry": 1})",
       "the master takes on, brightness, paused and shift_ms; a look is a zone's: POST /api/zones/NAME/control"},
      {"/api/control", "{}", "the message changes nothing"},
  };
  for (const Refused& c : refused) {
    const auto reply = Post(port, c.path, c.body);
    EXPECT_EQ(reply.status, 400) << c.path << " " << c.body;
    EXPECT_EQ(Json(reply)["error"], c.error) << c.path << " " << c.body;
  }
  ASSERT_EQ(Post(port, "/api/zones/wall/control", R"({"entry": 1})").status, 200);
  ASSERT_TRUE(Eventually([&] { return Json(Get(port, "/api/zones"))["zones"][0]["entry"] == 1; }));

  // Paused, the wall's frames hold (its gradient moves with time) and its
  // time stands; resumed, both go on.
  ASSERT_EQ(Post(port, "/api/control", R"({"on": true})").status, 200);
  ASSERT_EQ(Post(port, "/api/zones/wall/control", R"({"paused": true})").status, 200);
  const auto wallOf = [&] {
    const serve_test::StreamFrame f = NextFrame(reader);
    return std::vector<uint8_t>(f.rgb.begin(), f.rgb.begin() + std::min<std::size_t>(f.rgb.size(), 3 * 32));
  };
  const json held = Json(Get(port, "/api/zones"))["zones"][0];
  EXPECT_EQ(held["live"]["paused"], true);
  // Frames sent before the pause may still be on their way.
  std::vector<uint8_t> frozen;
  ASSERT_TRUE(Eventually([&] {
    const std::vector<uint8_t> before = wallOf();
    frozen = wallOf();
    return before == frozen;
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(wallOf(), frozen);
  EXPECT_EQ(Json(Get(port, "/api/zones"))["zones"][0]["zone_ms"], held["zone_ms"]);
  ASSERT_EQ(Post(port, "/api/zones/wall/control", R"({"paused": false})").status, 200);
  ASSERT_TRUE(Eventually([&] { return wallOf() != frozen; }));
  EXPECT_GT(Json(Get(port, "/api/zones"))["zones"][0]["zone_ms"], held["zone_ms"]);
}

TEST(ShowStudio, NamedPresetsAreSavedAndAppliedAndNamesNeverReachOutsideTheirFolder) {
  host::studio::ShowStudioOptions options;
  const TempDir presets;
  options.presets = presets.path();
  LiveShow live(TwoZones(), options);
  const uint16_t port = live.port();
  ASSERT_EQ(Post(port, "/api/zones/door/settings", R"({"Speed": "3"})").status, 200);
  const auto saved = Post(port, "/api/zones/door/presets/fast%20one", "");
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_NE(ReadFile(options.presets + "/fast one.json").find("\"Speed\": \"3.000000\""), std::string::npos);
  EXPECT_EQ(Json(Get(port, "/api/presets"))["presets"], json::array({"fast one"}));

  // Applied to the other zone: shown alone, the playlist held.
  const auto applied = Post(port, "/api/zones/wall/presets/fast%20one/apply", "");
  ASSERT_EQ(applied.status, 200) << applied.body;
  EXPECT_EQ(SettingText(Json(applied)["info"], "Speed"), "3.000000");
  EXPECT_EQ(Json(Get(port, "/api/zones"))["zones"][0]["live"]["preset_name"], "fast one");

  struct Escape {
    std::string name, shown;  // in the path, and as the answer quotes it
  };
  const std::vector<Escape> escapes = {
      {"..%2F..%2Fevil", "\"../../evil\""},
      {"a%2F..%2Fb", "\"a/../b\""},
      {"a%2Fb", "\"a/b\""},
      {"a%5Cb", "\"a\\\\b\""},
      {"bell%07", "\"bell\\x07\""},
      {"x%7F", "\"x\\x7F\""},
      {".hidden", "\".hidden\""},
      {"semi%3Bcolon", "\"semi;colon\""},
      {"", "\"\""},
      {std::string(101, 'n'), "\"" + std::string(101, 'n') + "\""},
  };
  for (const Escape& e : escapes) {
    for (const std::string& suffix : {std::string(), std::string("/apply")}) {
      const auto reply = Post(port, "/api/zones/door/presets/" + e.name + suffix, "");
      EXPECT_EQ(reply.status, 400) << e.name << suffix;
      EXPECT_EQ(Json(reply)["error"],
                e.shown + " is not a preset's name (letters, digits, space, - _ . and not starting with a dot)")
          << e.name << suffix;
    }
  }
  EXPECT_EQ(Post(port, "/api/zones/door/presets/missing/apply", "").status, 404);
  EXPECT_EQ(Json(Get(port, "/api/presets"))["presets"].size(), 1u);
  EXPECT_EQ(presets.Files(), std::vector<std::string>{"fast one.json"});
  // "Save to show": the door has no preset file to save into.
  EXPECT_EQ(Json(Post(port, "/api/zones/door/save", ""))["error"],
            "zone \"door\" names no preset file in the show to save into");
}

TEST(ShowStudio, WhatWasSetLiveComesBackAfterARestartAndSaveToShowWritesThePresetFile) {
  const TempDir folder;
  const std::string preset = folder / "wall.json";
  test_support::WriteFile(preset, R"({"mode": "TestMode", "settings": {"Speed": "1.5"}})");
  host::studio::ShowStudioOptions options;
  options.statePath = folder / "show.state.json";
  {
    LiveShow live(TwoZones(preset), options);
    const uint16_t port = live.port();
    ASSERT_EQ(Post(port, "/api/zones/wall/settings", R"({"Mirror": true, "Title": "kept"})").status, 200);
    ASSERT_EQ(Post(port, "/api/zones/door/control", R"({"brightness": 0.25})").status, 200);
    ASSERT_EQ(Post(port, "/api/zones/wall/control", R"({"entry": 1})").status, 200);
    ASSERT_EQ(Post(port, "/api/zones/wall/settings", R"({"Speed": "4"})").status, 200);
    const auto saved = Post(port, "/api/zones/wall/save", "");
    ASSERT_EQ(saved.status, 200) << saved.body;
    live.Stop();
    live.studio().DrainState();
  }
  EXPECT_NE(ReadFile(preset).find("\"Speed\": \"4.000000\""), std::string::npos) << ReadFile(preset);
  // The jump to an entry ended the settings made before it, on the running
  // look too.
  EXPECT_EQ(ReadFile(preset).find("kept"), std::string::npos) << ReadFile(preset);
  const json state = json::parse(ReadFile(options.statePath), nullptr, false);
  ASSERT_TRUE(state.is_object()) << ReadFile(options.statePath);
  EXPECT_EQ(state["zones"]["door"]["brightness"], 0.25);
  EXPECT_EQ(state["zones"]["wall"]["entry"], 1);

  LiveShow again(TwoZones(preset), options);
  const uint16_t port = again.port();
  const json zones = Json(Get(port, "/api/zones"));
  EXPECT_EQ(zones["zones"][1]["live"]["brightness"], 0.25);
  EXPECT_EQ(zones["zones"][0]["live"]["entry"], 1);
  const json wall = Json(Get(port, "/api/zones/wall/mode"));
  EXPECT_EQ(SettingText(wall, "Speed"), "4.000000");
  EXPECT_EQ(SettingText(wall, "Count"), "4");  // entry 1's
  EXPECT_EQ(SettingText(wall, "Title"), "test");  // a jump to an entry starts from the entry
}

// A writer killed at any instant leaves the old state or a new one, whole;
// the temporary a kill mid-write leaves is gone once the studio starts
// again, and nothing else is touched.
TEST(FileWriter, ASigkillMidWriteLeavesTheOldOrTheNewStateAndTheRestartNoTemporary) {
  const TempDir folder;
  const std::string path = folder / "show.state.json";
  const auto document = [](int n) {
    // Large enough that a write takes several system calls.
    return json{{"zones", json::object()}, {"n", n}, {"pad", std::string(200000 + n % 1000, 'a' + n % 26)}}.dump();
  };
  {
    host::studio::FileWriter writer;
    writer.Offer(path, document(0), nullptr);
  }
  // Not this writer's temporaries: another file's, and names it never makes.
  const std::vector<std::string> others = {".other.json.AbC123", ".show.state.json.abc", ".show.state.json.abc-12",
                                           "show.state.json.AbC123", "other.json"};
  for (const std::string& name : others) test_support::WriteFile(folder / name, "x");
  int left = 0;  // kills that left a temporary
  for (int round = 0; round < 12; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      host::studio::FileWriter writer;
      for (int n = 1;; ++n) {
        writer.Offer(path, document(n), nullptr);
        writer.Drain();
      }
    }
    ::usleep(static_cast<useconds_t>(3000 + 7919 * round % 20000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const json doc = json::parse(ReadFile(path), nullptr, false);
    ASSERT_TRUE(doc.is_object()) << "round " << round;
    EXPECT_EQ(doc.dump(), document(doc["n"].get<int>())) << "round " << round;
    left += folder.Files().size() > others.size() + 1;
    // The restart: a studio keeping this state file.
    host::studio::ShowStudioOptions options;
    options.statePath = path;
    LiveShow again(TwoZones(), options);
    std::vector<std::string> expected = others;
    expected.push_back("show.state.json");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder.Files(), expected) << "round " << round;
  }
  std::printf("kills that left a temporary: %d of 12\n", left);
}

// Presets are written off the frame loop and answered once on the disk;
// a write that fails says why, and the temporaries a killed write of a
// preset left are taken away at the start.
TEST(ShowStudio, PresetWritesAnswerOnceOnTheDiskOrWithWhyNotAndStaleTemporariesGo) {
  const TempDir folder;
  test_support::WriteFile(folder / "presets", "a file, not a folder");
  host::studio::ShowStudioOptions options;
  options.presets = folder / "presets";
  {
    // The zone's preset file, whose folder goes once the show has read it.
    ASSERT_EQ(::mkdir((folder / "gone").c_str(), 0700), 0);
    test_support::WriteFile(folder / "gone/wall.json", R"({"mode": "TestMode", "settings": {}})");
    LiveShow live(TwoZones(folder / "gone/wall.json"), options);
    ASSERT_EQ(::unlink((folder / "gone/wall.json").c_str()), 0);
    ASSERT_EQ(::rmdir((folder / "gone").c_str()), 0);
    const uint16_t port = live.port();
    const auto named = Post(port, "/api/zones/door/presets/fast", "");
    EXPECT_EQ(named.status, 500);
    EXPECT_EQ(Json(named)["error"], "cannot write \"" + folder / "presets/fast.json" + "\": Not a directory");
    const auto toShow = Post(port, "/api/zones/wall/save", "");
    EXPECT_EQ(toShow.status, 500);
    EXPECT_EQ(Json(toShow)["error"],
              "cannot write \"" + folder / "gone/wall.json" + "\": No such file or directory");
  }
  const TempDir presets;
  const std::string preset = folder / "wall.json";
  test_support::WriteFile(preset, R"({"mode": "TestMode", "settings": {"Speed": "1.5"}})");
  const std::vector<std::string> stale = {".fast.json.Ab12Cd", ".wall.json.XyZ789"};
  test_support::WriteFile(presets / stale[0], "{");
  test_support::WriteFile(folder / stale[1], "{");
  test_support::WriteFile(presets / ".notes.txt.Ab12Cd", "kept: not a preset's");
  options.presets = presets.path();
  LiveShow live(TwoZones(preset), options);
  const uint16_t port = live.port();
  EXPECT_EQ(presets.Files(), std::vector<std::string>{".notes.txt.Ab12Cd"});
  EXPECT_EQ(folder.Files(), (std::vector<std::string>{"presets", "wall.json"}));
  const auto saved = Post(port, "/api/zones/door/presets/fast", "");
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(Json(saved)["saved"], "fast");
  EXPECT_NE(ReadFile(presets / "fast.json").find("\"mode\": \"TestMode\""), std::string::npos);
  const auto toShow = Post(port, "/api/zones/wall/save", "");
  ASSERT_EQ(toShow.status, 200) << toShow.body;
  EXPECT_EQ(Json(toShow)["saved"], preset);
}

TEST(StudioState, StatePathsAndDocumentsThatAreNotStates) {
  EXPECT_EQ(host::studio::StatePathFor("/srv/shows/evening.json"), "/srv/shows/evening.state.json");
  EXPECT_EQ(host::studio::StatePathFor("evening"), "evening.state.json");
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"[]", "state file: not a state document {\"zones\": {...}}"},
      {R"({"zones": {"a": 1}})", "state file: zones.a.the message must be a JSON object"},
      {"{\"zones\": {\"a\\nb\": 1}}", "state file: zones.\"a\\x0Ab\".the message must be a JSON object"},
      {R"({"zones": {"a": {"settings": [["x"]]}}})",
       "state file: zones.a.settings: must be an object of setting names and values"},
      {R"({"zones": {"a": {"preset": "../x"}}})",
       "state file: zones.a.preset: \"../x\" is not a preset's name (letters, digits, space, - _ . and not starting "
       "with a dot)"},
  };
  for (const auto& [doc, error] : bad) {
    try {
      host::studio::RestoreChanges(doc, "/nonexistent");
      ADD_FAILURE() << doc;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), error);
    }
  }
}

}  // namespace

namespace {

TEST(ShowStudio, BeyondLoopbackEveryRequestBringsTheTokenAndWrongOnesAreRateLimited) {
  host::studio::ShowStudioOptions options;
  options.token = "0123456789abcdef0123";
  LiveShow live(TwoZones(), options);
  const uint16_t port = live.port();
  const auto none = Get(port, "/");
  EXPECT_EQ(none.status, 401);
  EXPECT_EQ(Json(none)["error"], "this studio needs its access token: open the address it printed when it started");
  EXPECT_EQ(Get(port, "/api/zones").status, 401);

  // The printed address: on to the page without the token, with the cookie.
  const auto entry = Get(port, "/?token=0123456789abcdef0123&zone=wall");
  EXPECT_EQ(entry.status, 303);
  EXPECT_EQ(entry.headers.at("Location"), "/?zone=wall");
  EXPECT_EQ(entry.headers.at("Set-Cookie"), "modehost_token=0123456789abcdef0123; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_EQ(Get(port, "/api/zones", {{"Cookie", "theme=dark; modehost_token=0123456789abcdef0123"}}).status, 200);
  EXPECT_EQ(Get(port, "/", {{"Authorization", "Bearer 0123456789abcdef0123"}}).status, 200);
  EXPECT_EQ(Post(port, "/api/control", R"({"on": true})", {{"Cookie", "modehost_token=0123456789abcdef0123"}}).status,
            200);

  // Wrong tokens: refused, and after five the address waits, even with the
  // right one.
  const std::vector<std::map<std::string, std::string>> wrong = {
      {{"Cookie", "modehost_token=0123456789abcdef0124"}},
      {{"Cookie", "modehost_token=0123456789abcdef012"}},
      {{"Authorization", "Bearer x"}},
      {{"Cookie", "modehost_token=0123456789abcdef01234"}},
      {{"Cookie", "modehost_token="}},  // no token: refused, not counted
      {{"Cookie", "modehost_token=guess"}},
  };
  for (const auto& headers : wrong) {
    const auto reply = Get(port, "/api/zones", headers);
    EXPECT_EQ(reply.status, 401);
  }
  EXPECT_EQ(Json(Get(port, "/?token=guess"))["error"], "too many wrong tokens from 127.0.0.1: try again in a minute");
  EXPECT_EQ(Get(port, "/api/zones", {{"Cookie", "modehost_token=0123456789abcdef0123"}}).status, 429);
}

TEST(AccessToken, FromAFileOrMadeFresh) {
  const TempDir folder;
  test_support::WriteFile(folder / "good", "  s3cret-token-for-the-lan \n");
  test_support::WriteFile(folder / "short", "abc\n");
  test_support::WriteFile(folder / "spaced", "a token with spaces in it\n");
  EXPECT_EQ(host::serve::LoadToken(folder / "good"), "s3cret-token-for-the-lan");
  const std::vector<std::pair<std::string, std::string>> bad = {
      {folder / "short", "the token must have at least 16 characters"},
      {folder / "spaced", "a token holds no spaces, control characters or ; & % \" ,"},
      {folder / "missing", "cannot be read"},
  };
  for (const auto& [path, why] : bad) {
    try {
      host::serve::LoadToken(path);
      ADD_FAILURE() << path;
    } catch (const host::serve::ServeError& e) {
      EXPECT_EQ(std::string(e.what()), "token file \"" + path + "\": " + why);
    }
  }
  const std::string a = host::serve::LoadToken(""), b = host::serve::LoadToken("");
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  EXPECT_TRUE(host::serve::IsLoopback("127.0.0.1") && host::serve::IsLoopback("localhost") &&
              host::serve::IsLoopback("::1") && host::serve::IsLoopback("127.1.2.3"));
  EXPECT_FALSE(host::serve::IsLoopback("0.0.0.0") || host::serve::IsLoopback("192.168.1.20"));
}

}  // namespace

namespace {

// While a page asks, each frame also holds every light as its zone's first
// output sends it: byte for byte what the output's correction gives.
TEST(ShowStudio, TheViewAsSentIsTheOutputsCorrectionAtTheZonesLevel) {
  const test_support::HeldPort nobody;  // the output's peer: refused, the preview does not care
  host::show::ShowPlan plan = TwoZones();
  host::show::OutputPlan opc;
  opc.opc = "127.0.0.1:" + std::to_string(nobody.port());
  opc.brightness = 0.5;
  opc.gamma = 2.2;
  opc.order = "GRB";
  plan.zones[1].outputs.push_back(opc);
  LiveShow live(plan);
  const uint16_t port = live.port();
  serve_test::StreamReader reader(port);
  ASSERT_EQ(Post(port, "/api/zones/door/control", R"({"brightness": 0.8})").status, 200);
  ASSERT_EQ(Post(port, "/api/preview", R"({"as_sent": true})").status, 200);
  const host::send::ColorCorrection correction({0.5 * 0.8, 2.2, host::send::ColorOrder::kRgb});
  std::vector<pixel> solid(5);
  for (pixel& p : solid) p.color = RGB_t{255, 128, 0};
  std::vector<uint8_t> expected;
  correction.Apply(solid, expected);
  ASSERT_TRUE(Eventually([&] {
    const serve_test::StreamFrame f = NextFrame(reader);
    if (f.lights != 74u) return false;
    const std::vector<uint8_t> door(f.rgb.begin() + 3 * (37 + 32), f.rgb.end());
    return door == expected;
  }));
  EXPECT_EQ(Json(Post(port, "/api/preview", R"({"as_sent": 1})"))["error"], "the body must be {\"as_sent\": true or false}");
  ASSERT_EQ(Post(port, "/api/preview", R"({"as_sent": false})").status, 200);
  ASSERT_TRUE(Eventually([&] { return NextFrame(reader).lights == 37u; }));
}

}  // namespace

namespace {

// The address as a QR code: two module rows a line, the quiet zone light,
// the three finder patterns' dark rings where a camera looks for them.
TEST(AddressCode, DrawsTheCodeWithItsQuietZoneAndFinderPatterns) {
  const std::string code = host::serve::AddressCode("http://192.168.1.20:8080/?token=0123456789abcdef0123456789abcdef");
  if (code.empty()) GTEST_SKIP() << "built without libqrencode";
  // Back to modules: true is light.
  std::vector<std::vector<bool>> rows;
  std::size_t at = 0;
  while (at < code.size()) {
    const std::size_t end = code.find('\n', at);
    std::vector<bool> top, bottom;
    for (std::size_t i = at; i < end;) {
      if (code[i] == ' ') {
        top.push_back(false), bottom.push_back(false), ++i;
        continue;
      }
      const std::string glyph = code.substr(i, 3);  // U+2580, U+2584, U+2588: three bytes each
      top.push_back(glyph == "\u2580" || glyph == "\u2588");
      bottom.push_back(glyph == "\u2584" || glyph == "\u2588");
      i += 3;
    }
    rows.push_back(top);
    rows.push_back(bottom);
    at = end + 1;
  }
  const std::size_t side = rows[0].size();
  ASSERT_EQ((side - 4 - 17) % 4, 0u) << side;  // a code of 17 + 4v modules, 2 of quiet zone each side
  for (std::size_t i = 0; i < side; ++i) EXPECT_TRUE(rows[0][i] && rows[1][i] && rows[i][0] && rows[i][1]);
  const auto finderAt = [&](std::size_t x0, std::size_t y0) {
    for (std::size_t d = 0; d < 7; ++d) {
      EXPECT_FALSE(rows[y0][x0 + d] || rows[y0 + 6][x0 + d] || rows[y0 + d][x0] || rows[y0 + d][x0 + 6]);
    }
    EXPECT_TRUE(rows[y0 + 1][x0 + 1]);   // the light ring
    EXPECT_FALSE(rows[y0 + 3][x0 + 3]);  // the dark centre
  };
  finderAt(2, 2);
  finderAt(side - 9, 2);
  finderAt(2, side - 9);
}

}  // namespace

namespace {

// A zone split over hosts: the studio shows this host's share, the lights
// it sends, in the list, the layout and every frame.
TEST(ShowStudio, AShareOfASplitZoneIsTheLightsThisHostSends) {
  host::show::ShowPlan plan = TwoZones();
  plan.zones[1].hosts = {{"here", 0, 2}, {"there", 3, 4}};
  LiveShow live(plan, {}, "here");
  const uint16_t port = live.port();
  const json door = Json(Get(port, "/api/zones"))["zones"][1];
  EXPECT_EQ(door["lights"], 3);
  EXPECT_EQ(Json(Get(port, "/api/layout"))["lights"], 35);
  EXPECT_EQ(Json(Get(port, "/api/zones/door/layout"))["lights"], 3);
  serve_test::StreamReader reader(port);
  const serve_test::StreamFrame f = NextFrame(reader);
  EXPECT_EQ(f.lights, 35u);
  EXPECT_EQ(std::vector<uint8_t>(f.rgb.begin() + 3 * 32, f.rgb.end()),
            (std::vector<uint8_t>{255, 128, 0, 255, 128, 0, 255, 128, 0}));
}

// As sent, a share is shown as an output of this host sends it, never as
// another host's output would.
TEST(ShowStudio, AShareIsShownAsSentByAnOutputOfThisHost) {
  const test_support::HeldPort nobody;
  host::show::ShowPlan plan = TwoZones();
  plan.zones[1].hosts = {{"here", 0, 2}, {"there", 3, 4}};
  host::show::OutputPlan theirs, ours;
  theirs.opc = ours.opc = "127.0.0.1:" + std::to_string(nobody.port());
  theirs.host = "there";
  theirs.brightness = 0.25;
  ours.host = "here";
  ours.brightness = 0.5;
  plan.zones[1].outputs = {theirs, ours};
  LiveShow live(plan, {}, "here");
  const uint16_t port = live.port();
  const json door = Json(Get(port, "/api/zones"))["zones"][1];
  EXPECT_EQ(door["outputs"].size(), 1u) << door.dump();
  EXPECT_EQ(door["sent_output"], door["outputs"][0]);
  serve_test::StreamReader reader(port, "", "/api/zones/door/frames");
  ASSERT_EQ(Post(port, "/api/preview", R"({"as_sent": true})").status, 200);
  ASSERT_TRUE(Eventually([&] {
    const serve_test::StreamFrame f = NextFrame(reader);
    return f.lights == 6u && std::vector<uint8_t>(f.rgb.begin() + 9, f.rgb.end()) ==
                                 std::vector<uint8_t>{128, 64, 0, 128, 64, 0, 128, 64, 0};
  }));
}

}  // namespace
