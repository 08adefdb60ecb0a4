// `modehost show --check`: everything a show names loaded for real (the
// host's test mode and plasma.so as plug-ins), every fault listed with its
// zone and JSON path, paths from the show file's folder, and the command's
// output and exit status.
#include "host/show/ShowCheck.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/ExpectThrowMsg.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificate.h"

namespace {

using host::show::CheckReport;
using host::show::CheckShowFile;
using test_support::TempDir;
using test_support::WriteFile;

// The plug-ins of this build stand in for installed ones: "plasma" and
// "test_mode" by name, anything else as a show names it.
std::unique_ptr<host::Plugin> OpenBuilt(const std::string& plugin) {
  // The whole string has to match. A show that gives the path behind HOST_TEST_MODE falls through
  // to the last line, and its zone is then reported by file name, host_test_mode.so, while the
  // name test_mode is reported as it stands.
  if (plugin == "plasma") return std::make_unique<host::Plugin>(PLASMA_PLUGIN);
  if (plugin == "test_mode") return std::make_unique<host::Plugin>(HOST_TEST_MODE);
  return std::make_unique<host::Plugin>(plugin);
}

// Replaces just the way plug-ins are opened; the other options keep their defaults. The
// ShowCommand test cannot use it, because it runs the program in a child process, and so names its
// plug-in by path.
host::show::CheckOptions Options() {
  host::show::CheckOptions options;
  options.openPlugin = OpenBuilt;
  return options;
}

// The mode name has to match the plug-in's own: with plasma this preset is refused as being for
// "TestMode". The pattern "Colors" with a count of 2 is what the three-zone show builds on when it
// sets "Color 1" and "Color 2".
const char* const kTestPreset = R"({"mode": "TestMode", "settings": {"Pattern": "Colors", "Count": "2"}})";

// A scratch folder with a layout, a preset and a show file.
class ShowFolder {
 public:
  // Three lights in a row. Light counts further down start from this: lights.csv + strip:7 is 3 +
  // 7 = 10 lights. dir_ is constructed before this body runs, so the folder is there to write
  // into.
  ShowFolder() {
    WriteFile(dir_ / "lights.csv", "x,y\n0,0\n10,0\n20,0\n");
    WriteFile(dir_ / "colors.json", kTestPreset);
  }
  // Each call overwrites the same show.json and returns the same path, so a show has to be checked
  // before the next one is written.
  std::string Write(const std::string& json) {
    WriteFile(dir_ / "show.json", json);
    return dir_ / "show.json";
  }
  const TempDir& dir() const { return dir_; }
  // Also used for files that must not exist, such as none.crt, when a fault has to quote their
  // path.
  std::string operator/(const std::string& name) const { return dir_ / name; }

 private:
  TempDir dir_;
};

// The example of docs/shows.md is the file in examples/shows, word for word.
TEST(ShowCheck, TheExampleShowPasses) {
  const std::string example = test_support::ReadFile(std::string(EXAMPLE_SHOWS) + "/evening.json");
  ASSERT_FALSE(example.empty());
  // The fences are part of the search, so the document's block must be this file from first to
  // last character; a copy with extra lines before or after would not be found. The file's own
  // last newline puts the closing fence on a line by itself.
  EXPECT_NE(test_support::ReadFile(SHOWS_DOC).find("```json\n" + example + "```\n"), std::string::npos);
  const CheckReport report = CheckShowFile(std::string(EXAMPLE_SHOWS) + "/evening.json", Options());
  // Compared with an empty vector rather than tested for emptiness, so that a failure prints the
  // faults.
  EXPECT_EQ(report.faults, std::vector<std::string>{});
  const std::vector<std::string> zones = {
      "facade: 640 lights, plasma, 2 outputs, playlist of 2 entries (15 min), schedule of 2 periods",
      "windows: 72 lights, plasma, 1 output, schedule of 1 period",
      "tree: 120 lights, plasma, no outputs",
  };
  EXPECT_EQ(report.zones, zones);
}

// A playlist entry on the zone's plug-in, named or not, starts from the
// zone's look (its "Color 1" exists only once the zone's preset chose
// "Colors"); one on another plug-in starts from that plug-in's defaults.
TEST(ShowCheck, AThreeZoneShowOfTwoPluginsPasses) {
  ShowFolder folder;
  const std::string show = folder.Write(R"({"fps": 40, "timezone": "Europe/Berlin", "zones": [
    {"name": "facade", "layout": "lights.csv + strip:7,at=0,100", "plugin": ")" HOST_TEST_MODE R"(",
     "preset": "colors.json", "settings": {"Color 2": "#00FF00", "Speed": 2.5, "Mirror": true},
     "outputs": [{"opc": "127.0.0.1:7890/1", "gamma": 2.2, "power": {"amps": 4}}, {"ola": 1, "order": "GRB"}],
     "playlist": [{"settings": {"Color 1": "#FF0000"}, "seconds": 80, "fade": 5},
                  {"plugin": ")" HOST_TEST_MODE R"(", "settings": {"Color 2": "#0000FF"}, "seconds": 10},
                  {"plugin": "plasma", "settings": {"Color Mode": "Solid", "Solid": "#FF0000"}, "seconds": 3600}]},
    {"name": "windows", "layout": "grid:20x10", "plugin": "plasma", "settings": {"Scale": "0.5"},
     "outputs": [{"ola": 2}, {"ola": 2, "ola_port": 9011}, {"opc": "127.0.0.1:7890/2"}]},
    {"name": "tree", "layout": "ring:30", "plugin": "test_mode", "outputs": [],
     "schedule": [{"from": "17:30", "to": "01:00", "fade": 30}]}]})");
  const CheckReport report = CheckShowFile(show, Options());
  EXPECT_EQ(report.faults, std::vector<std::string>{});
  // The figures are worked out from the loaded show: 80 + 10 + 3600 seconds is 3690, or 1 h 1 min
  // 30 s, and a grid of 20x10 is 200 lights. The period from 17:30 across midnight to 01:00 counts
  // as one.
  const std::vector<std::string> zones = {
      "facade: 10 lights, host_test_mode.so, 2 outputs, playlist of 3 entries (1 h 1 min 30 s)",
      "windows: 200 lights, plasma, 3 outputs",
      "tree: 30 lights, test_mode, no outputs, schedule of 1 period",
  };
  EXPECT_EQ(report.zones, zones);
}

// One set of zones and the exact faults it must give, in the order they are reported. A fault too
// many, too few or out of place fails the case.
struct BrokenLoad {
  std::string zones;  // the show's "zones" array
  std::vector<std::string> faults;
};

// A fault in one item does not hide the others, but what depends on a failed item is left out: in
// the first case neither none.so nor none.json exists, and just the plug-in is reported, as a
// preset is judged against a loaded mode. A bad plug-in named by two zones is reported for each of
// them.
TEST(ShowCheck, ListsEveryFaultOfWhatTheShowNames) {
  ShowFolder folder;
  // These 13 bytes are fewer than an ELF header, which is why the loader says "file too short"; a
  // longer text could bring a different message. The file exists so that this fault stays distinct
  // from a missing plug-in.
  WriteFile(folder / "notalib.so", "not a library");
  // Faults quote the resolved path, which depends on the scratch folder, so the expected texts are
  // put together at run time.
  const std::string d = folder.dir().path();
  const std::string mode = HOST_TEST_MODE;
  // A light takes 3 channels. A universe of 512 holds 170 lights, so 171 need two, and 300 from
  // universe 11 take 11 and 12. An Open Pixel Control message carries up to 65535 bytes, or 21845
  // lights, so 21846 need two; split as 0-21844 and 21845-21845, each share fits one message and
  // zone "c" has no fault. The address without a port falls on 7890 and so meets the output before
  // it. Three dark lights at 1 mA draw 0.003 A, above the 0.001 A allowed.
  const std::vector<BrokenLoad> cases = {
      {R"([{"name": "a", "layout": "none.csv", "plugin": "none.so", "preset": "none.json"}])",
       {"zone \"a\" (zones[0].layout): layout file \"" + d + "/none.csv\": cannot open: No such file or directory",
        "zone \"a\" (zones[0].plugin): plug-in \"" + d + "/none.so\": No such file or directory"}},
      {R"([{"name": "a", "layout": "strip:3", "plugin": "notalib.so"},
           {"name": "b", "layout": "grid:0x3", "plugin": "notalib.so"}])",
       {"zone \"a\" (zones[0].plugin): plug-in \"" + d + "/notalib.so\": not a loadable shared library (" + d +
            "/notalib.so: file too short)",
        "zone \"b\" (zones[1].layout): layout \"grid:0x3\": expected grid:WxH[@P] with whole numbers from 1 and an optional pitch P in "
        "mm",
        "zone \"b\" (zones[1].plugin): plug-in \"" + d + "/notalib.so\": not a loadable shared library (" + d +
            "/notalib.so: file too short)"}},
      {R"([{"name": "a", "layout": "strip:3", "plugin": "plasma", "preset": "colors.json",
            "settings": {"Scale": "2", "Sclae": "0.5", "Full Bright": "0.5"}}])",
       {"zone \"a\" (zones[0].preset): preset is for mode \"TestMode\", not \"Plasma\"",
        "zone \"a\" (zones[0].settings.Scale): setting \"Scale\" (real, 0.01 to 1): 2 is out of range",
        "zone \"a\" (zones[0].settings.Sclae): unknown setting \"Sclae\"; the mode offers: \"Color Mode\", "
        "\"moves\", \"Channel offset\", \"Scale\", \"Color Chabge Rate\", \"Brightness Change Rate\", \"Full "
        "Bright\", \"Full Dark\", \"Color Roll Time\""}},
      // The zone's own fault is listed once, not again with each entry built on it.
      {R"([{"name": "a", "layout": "strip:3", "plugin": "test_mode", "settings": {"Speed": "11"},
            "playlist": [{"preset": "none.json", "seconds": 5}, {"settings": {"Count": "9"}, "seconds": 5},
                         {"plugin": "none.so", "seconds": 5}, {"plugin": "plasma", "preset": "colors.json", "seconds": 5}]}])",
       {"zone \"a\" (zones[0].settings.Speed): setting \"Speed\" (real, 0 to 10): 11 is out of range",
        "zone \"a\" (zones[0].playlist[0].preset): preset file \"" + d + "/none.json\": cannot be opened",
        "zone \"a\" (zones[0].playlist[1].settings.Count): setting \"Count\" (integer, 1 to 8): 9 is out of range",
        "zone \"a\" (zones[0].playlist[2].plugin): plug-in \"" + d + "/none.so\": No such file or directory",
        "zone \"a\" (zones[0].playlist[3].preset): preset is for mode \"TestMode\", not \"Plasma\""}},
      {R"([{"name": "a", "layout": "strip:171", "plugin": "test_mode", "outputs": [{"ola": 2147483647}]},
           {"name": "b", "layout": "strip:21846", "plugin": "test_mode", "outputs": [{"opc": "127.0.0.1"}]}])",
       {"zone \"a\" (zones[0].outputs[0].ola): the zone's 171 lights need 2 universes from 2147483647, beyond the "
        "last universe 2147483647",
        "zone \"b\" (zones[1].outputs[0].opc): a zone of 21846 lights needs 2 Open Pixel Control messages of at "
        "most 21845 lights on consecutive channels, which cannot start on the broadcast channel 0: give a channel "
        "from 1, e.g. HOST:PORT/1"}},
      // Two outputs that would overwrite each other's lights, in one zone or
      // two; a supply that cannot even keep the lights dark.
      {R"([{"name": "a", "layout": "strip:300", "plugin": "test_mode",
            "outputs": [{"ola": 11}, {"opc": "127.0.0.1:7890/1"}, {"opc": "127.0.0.1/1"}]},
           {"name": "b", "layout": "strip:3", "plugin": "test_mode",
            "outputs": [{"ola": 12}, {"ola": 12, "ola_port": 9011, "power": {"amps": 0.001, "ma_idle": 1}}]}])",
       {"zone \"a\" (zones[0].outputs[2].opc): channel 1 overlaps channel 1 of zone \"a\" (zones[0].outputs[1])",
        "zone \"b\" (zones[1].outputs[0].ola): universe 12 overlaps universes 11 to 12 of zone \"a\" "
        "(zones[0].outputs[0])",
        "zone \"b\" (zones[1].outputs[1].power): the power budget of 0.001 A is below what the 3 lights draw when "
        "dark (0.003 A at 1 mA each): every frame goes out black"}},
      // Shares past the zone's lights, or leaving lights that no host sends;
      // an output is planned for its host's share.
      {R"([{"name": "a", "layout": "strip:10", "plugin": "test_mode", "hosts": {"x": "0-4", "y": "5-10"}},
           {"name": "b", "layout": "strip:10", "plugin": "test_mode", "hosts": {"x": "2-3", "y": "6-7"}},
           {"name": "c", "layout": "strip:21846", "plugin": "test_mode", "hosts": {"x": "0-21844", "y": "21845-21845"},
            "outputs": [{"opc": "127.0.0.1:7000", "host": "x"}, {"opc": "127.0.0.1:7001", "host": "y"}]}])",
       {"zone \"a\" (zones[0].hosts.y): lights 5-10 go past the zone's 10 lights (0-9)",
        "zone \"b\" (zones[1].hosts): lights 0-1, 4-5, 8-9 are in no host's share: every light of a split zone is "
        "sent by one host"}},
  };
  for (const BrokenLoad& c : cases) {
    SCOPED_TRACE(c.zones);
    // The array is wrapped into a show with no other key, so the faults come from the zones alone.
    // EXPECT lets the remaining cases run after a mismatch.
    EXPECT_EQ(CheckShowFile(folder.Write(R"({"zones": )" + c.zones + "}"), Options()).faults, c.faults);
  }
}

TEST(ShowCheck, RefusesAModeThatCannotBeCreatedAndAnUnknownTimeZone) {
  ShowFolder folder;
  // The time zone is well formed, so reading the file accepts it; it is refused when the zone
  // itself is looked up.
  const std::string show = folder.Write(R"({"timezone": "Mars/Olympus_Mons", "zones": [
    {"name": "a", "layout": "strip:3", "plugin": "test_mode", "playlist": [{"settings": {"Count": "2"}, "seconds": 5}]}]})");
  ::setenv("HOST_TEST_MODE_FAIL", "create", 1);
  // The variable belongs to the whole process and is set around this one call. Leaving the test
  // before it is unset would carry the failure into later tests of the same run, so no ASSERT
  // belongs in between.
  const CheckReport report = CheckShowFile(show, Options());
  ::unsetenv("HOST_TEST_MODE_FAIL");
  // The entry on the zone's plug-in is not tried again.
  const std::vector<std::string> faults = {
      "timezone: unknown time zone \"Mars/Olympus_Mons\"",
      "zone \"a\" (zones[0].plugin): CreateMode failed: create failed on purpose",
  };
  EXPECT_EQ(report.faults, faults);
  EXPECT_TRUE(report.zones.empty());
}

// Every relative name starts at the show file's folder: the check runs from
// another working directory, where none of the files is.
TEST(ShowCheck, FindsFilesFromTheShowFilesFolderNotTheWorkingDirectory) {
  const TempDir modes, elsewhere;
  ShowFolder folder;
  WriteFile(modes / "mode.so", test_support::ReadFile(HOST_TEST_MODE));
  WriteFile(folder / "pieces.json", R"({"pieces": [{"layout": "lights.csv"}, {"layout": "lights.csv", "at": [0, 50]}]})");
  // The last part of the path, e.g. "abc" from "/tmp/abc". The show then reaches the plug-in as
  // ../abc/mode.so, which works as long as both scratch folders lie in the same parent folder.
  const std::string modeDir = modes.path().substr(modes.path().rfind('/') + 1);
  const std::string show = folder.Write(R"({"zones": [{"name": "a", "layout": "pieces.json + lights.csv,at=0,100",
    "plugin": "../)" + modeDir + R"(/mode.so", "preset": "colors.json"}]})");
  char cwd[4096];
  // An ASSERT, because without the saved folder the change of directory below could not be undone.
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(elsewhere.path().c_str()), 0);
  // The working directory is shared by the whole process, so it is put back before the results are
  // judged; a failed expectation then cannot leave later tests in the wrong place.
  const CheckReport report = CheckShowFile(show, Options());
  ASSERT_EQ(::chdir(cwd), 0);
  EXPECT_EQ(report.faults, std::vector<std::string>{});
  // lights.csv holds 3 lights, pieces.json places it twice and the show adds it once more: 6 + 3 =
  // 9.
  EXPECT_EQ(report.zones, std::vector<std::string>{"a: 9 lights, mode.so, no outputs"});
}

// The studio's certificate and key are read and matched, named by their
// place in the file.
TEST(ShowCheck, RefusesStudioTlsFilesThatCannotServe) {
  ShowFolder folder;
  const test_support::TestCertificate cert = test_support::MakeCertificate(folder.dir().path());
  // A second complete pair, so that below it is the match between key and certificate that fails,
  // not the reading of the key.
  test_support::MakeCertificate(folder.dir().path(), "other");
  const auto show = [&](const std::string& certFile, const std::string& keyFile) {
    return folder.Write(R"({"studio": {"tls": {"cert_file": ")" + certFile + R"(", "key_file": ")" + keyFile +
                        R"("}}, "zones": [{"name": "a", "layout": "strip:3", "plugin": "test_mode"}]})");
  };
  EXPECT_EQ(CheckShowFile(show("studio.crt", "studio.key"), Options()).faults, std::vector<std::string>{});
  EXPECT_EQ(CheckShowFile(show("studio.crt", "other.key"), Options()).faults,
            std::vector<std::string>{"studio.tls.key_file: TLS key \"" + (folder / "other.key") +
                                     "\" does not belong to the certificate \"" + cert.certFile + "\""});
  // The unreadable certificate is the one fault; the key is not reported as well for failing to
  // match it.
  EXPECT_EQ(CheckShowFile(show("none.crt", "studio.key"), Options()).faults,
            std::vector<std::string>{"studio.tls.cert_file: TLS certificate \"" + (folder / "none.crt") +
                                     "\": cannot be read: No such file or directory"});
}

TEST(ShowCommand, ChecksAShowAndExitsZeroOrOne) {
  ShowFolder folder;
  const std::string good = folder.Write(R"({"zones": [{"name": "a", "layout": "lights.csv", "plugin": ")" HOST_TEST_MODE
                                        R"(", "preset": "colors.json", "outputs": [{"ola": 1}]}]})");
  const test_support::RunResult passed = test_support::RunIn(folder.dir(), {MODEHOST, "show", "--check", good});
  EXPECT_EQ(passed.status, 0) << passed.err;
  // Zone lines go to standard output and faults to standard error; each run checks both streams,
  // so output on the wrong one fails.
  EXPECT_EQ(passed.out, "a: 3 lights, host_test_mode.so, 1 output\n");
  EXPECT_EQ(passed.err, "");

  // This replaces the good show at the same path, so the first run has to be over by now.
  const std::string bad = folder.Write(R"({"zones": [{"name": "a", "layout": "none.csv", "plugin": ")" HOST_TEST_MODE
                                       R"(", "outputs": [{"ola": 1, "gamma": 0}]}]})");
  const test_support::RunResult failed = test_support::RunIn(folder.dir(), {MODEHOST, "show", "--check", bad});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  // none.csv is missing too but goes unreported: a fault in the file's own values ends the check
  // before the layout is loaded, hence "1 fault". Each fault line starts with the show's path, and
  // the count comes last.
  EXPECT_EQ(failed.err, bad + ": zone \"a\" (zones[0].outputs[0].gamma): gamma 0 is out of range: it must be above 0 "
                              "and at most 10\nmodehost: " + bad + ": 1 fault\n");
}

}  // namespace
