// modehost check on plasma.so and on plug-ins that break one rule each:
// every broken rule must fail exactly its own check, with a line that says
// what went wrong, and only a plug-in that passes everything exits with 0.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace {

// The names must match the report's labels letter for letter, and their number is what the tests
// expect ParseReport to find. A new check needs an entry here and a new total in the summary lines
// expected below.
const char* const kChecks[] = {"exports",         "lifecycle",        "name",    "settings list",
                               "text round trip", "ranges and kinds", "options", "time wrap",
                               "determinism",     "split zone",       "pixels"};

// One line of the report. The outcome is cut out as exactly four characters, so its words must
// keep that length.
struct CheckLine {
  std::string outcome;  // "pass", "FAIL" or "skip"
  std::string detail;
};

// The report's check lines by check name.
std::map<std::string, CheckLine> ParseReport(const std::string& out) {
  // Lines that match no label, such as the summary, are passed over; a check missing from the
  // report is missing from the map, which callers notice by its size.
  std::map<std::string, CheckLine> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    for (const char* name : kChecks) {
      // Pads the name to the report's column of 18 characters: "settings list" has 13 and gets 5
      // spaces. A name must not be longer than 18, or the unsigned subtraction wraps round.
      const std::string label = std::string(name) + std::string(18 - std::string(name).size(), ' ');
      // The outcome fills columns 0 to 3, the label starts at 6 and the detail at 24. A line with
      // nothing after the label does not count.
      if (line.size() > 6 + label.size() && line.compare(6, label.size(), label) == 0) {
        lines[name] = {line.substr(0, 4), line.substr(6 + label.size())};
      }
    }
  }
  return lines;
}

// One row of the table: the plug-in that breaks the rule, the checks that must fail for it and the
// text they must show. otherDetails replaces detail for the checks it names.
struct BrokenRule {
  const char* rule;
  std::set<std::string> failing;  // the checks that must fail, all others pass (or are skipped)
  const char* detail;             // part of each failing line
  std::map<std::string, std::string> otherDetails = {};  // a check whose line says it otherwise
};

// The numbers in the details follow from the layout and time limit that Check passes: grid:8x4 has
// 32 lights, so the second share is lights 16 to 31. In "by_index", light 16 is red 0x10, or 16,
// in the whole zone and 0 in the share, where it comes first. "create_throws" fails ten checks, as
// the exports are found before a mode is created.
const BrokenRule kBrokenRules[] = {
    {"imports", {"exports"}, "undefined symbol: host_only_function"},
    {"no_destroy", {"exports"}, "does not export DestroyMode"},
    {"create_throws",
     {"lifecycle", "name", "settings list", "text round trip", "ranges and kinds", "options", "time wrap",
      "determinism", "split zone", "pixels"},
     "CreateMode threw std::runtime_error: \"create failed on purpose\""},
    {"name", {"name"}, "name() gave \"Breaker 1\", then \"Breaker 2\" on the next call"},
    {"silent_list",
     {"settings list"},
     "the list of settings or a range changed after selecting \"Solid\" of \"Pattern\" without a call of "
     "ParametersChanged"},
    {"foreign_thread",
     {"settings list"},
     "ParametersChanged was called on another thread than the one that made the change, after selecting \"Solid\" "
     "of \"Pattern\""},
    {"round_trip",
     {"text round trip"},
     "\"Speed\" as created: to_string() gives \"0.123457\", from_string of it gives 0.123457 instead of 0.1234567"},
    {"range", {"ranges and kinds"}, "\"Count\" as created: 20 is outside its range 1 to 8"},
    {"option_crash", {"options"}, "crashed ("},
    {"wrap", {"time wrap"}, "onFrame(15) threw std::out_of_range: \"time went backwards\""},
    {"hang", {"time wrap"}, "did not finish within 2 s"},
    // Instances that share state, or a light left alone, differ from the
    // whole zone in a share too.
    {"shared_state", {"determinism", "split zone"}, "frame 1 (0 ms), light 0: "},
    {"unwritten",
     {"pixels", "split zone"},
     "frame 1 (0 ms): light 31 of 32 was not written",
     {{"split zone", "frame 1 (0 ms), light 31: "}}},
    {"host_members", {"pixels"}, "frame 1 (0 ms): the host's members of light 0 of 32 were changed"},
    {"by_index", {"split zone"},
     "frame 1 (0 ms), light 16: #106403 in the whole zone, #006403 in the share of lights 16-31 (its colours must "
     "depend on position, bounds, time and settings only)"},
};

// A hang is given 2 s; every other check is far from its bound.
test_support::RunResult Check(const test_support::TempDir& dir, const std::string& rule) {
  // The rule's name is part of the fixture's file name, so a row and its plug-in must be renamed
  // together.
  const std::string plugin = std::string(KIT_FIXTURE_DIR) + "/kit_breaks_" + rule + ".so";
  // The "hang" row expects "within 2 s" in its detail, so the two must change together.
  const std::string timeout = rule == "hang" ? "2" : "60";
  return test_support::RunIn(dir, {MODEHOST, "check", plugin, "--layout", "grid:8x4@50", "--timeout", timeout});
}

TEST(ModehostCheck, EachBrokenRuleFailsItsOwnCheck) {
  test_support::TempDir dir;
  for (const BrokenRule& row : kBrokenRules) {
    SCOPED_TRACE(row.rule);
    const test_support::RunResult r = Check(dir, row.rule);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const auto lines = ParseReport(r.out);
    // An assertion, because lines.at below would throw for a check that has no line.
    ASSERT_EQ(lines.size(), std::size(kChecks)) << r.out;
    for (const char* name : kChecks) {
      const CheckLine& line = lines.at(name);
      if (row.failing.count(name) != 0) {
        EXPECT_EQ(line.outcome, "FAIL") << name << "\n" << r.out;
        const auto other = row.otherDetails.find(name);
        // For "unwritten", "pixels" is held to the row's detail and "split zone" to its own text.
        const std::string detail = other != row.otherDetails.end() ? other->second : row.detail;
        EXPECT_NE(line.detail.find(detail), std::string::npos) << name << ": " << line.detail;
      } else {
        // Not "pass": when the exports fail, the checks that depend on them may be skipped.
        EXPECT_NE(line.outcome, "FAIL") << name << "\n" << r.out;
      }
    }
    // The summary must agree with the row: "2 failed" for "shared_state", "10 failed" for
    // "create_throws".
    EXPECT_NE(r.out.find(std::to_string(row.failing.size()) + " failed"), std::string::npos) << r.out;
  }
}

TEST(ModehostCheck, PluginsThatKeepTheContractPassEveryCheck) {
  test_support::TempDir dir;
  // The second plug-in is the fixture that breaks no rule. If it failed, the failures in the table
  // could not be put down to the broken rules.
  for (const std::string& plugin : {std::string(PLASMA_PLUGIN), std::string(KIT_FIXTURE_DIR) + "/kit_breaks_none.so"}) {
    SCOPED_TRACE(plugin);
    const test_support::RunResult r = test_support::RunIn(dir, {MODEHOST, "check", plugin});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const auto lines = ParseReport(r.out);
    ASSERT_EQ(lines.size(), std::size(kChecks)) << r.out;
    // Demands "pass" outright, since a skipped check would prove nothing about a plug-in that
    // keeps the contract.
    for (const auto& [name, line] : lines) EXPECT_EQ(line.outcome, "pass") << name << ": " << line.detail;
    EXPECT_NE(r.out.find("11 of 11 checks passed\n"), std::string::npos) << r.out;
  }
}

// A class inside a namespace names itself by its raw type name: allowed,
// and said plainly.
TEST(ModehostCheck, ARawTypeNameIsPointedOutAndCountsReadAsEnglish) {
  test_support::TempDir dir;
  const test_support::RunResult r = Check(dir, "in_namespace");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const auto lines = ParseReport(r.out);
  ASSERT_EQ(lines.size(), std::size(kChecks)) << r.out;
  EXPECT_EQ(lines.at("name").outcome, "pass");
  // The check passes and carries the advice in its detail, so the exit status stays 0.
  EXPECT_EQ(lines.at("name").detail,
            "\"N9kit_modes11RuleBreakerE\", a raw type name: declare the mode class at namespace scope or override "
            "name()");
  EXPECT_EQ(lines.at("settings list").detail, "stable in 3 states, every change announced");
  EXPECT_EQ(lines.at("options").detail, "2 options selected, a frame rendered with each");
}

TEST(ModehostCheck, AFileThatIsNoPluginFailsTheExportsAndSkipsTheRest) {
  test_support::TempDir dir;
  // The host's own executable serves as the file that exists but is no plug-in.
  const test_support::RunResult r = test_support::RunIn(dir, {MODEHOST, "check", MODEHOST});
  EXPECT_EQ(r.status, 1);
  const auto lines = ParseReport(r.out);
  ASSERT_EQ(lines.size(), std::size(kChecks)) << r.out;
  EXPECT_EQ(lines.at("exports").outcome, "FAIL");
  EXPECT_NE(lines.at("exports").detail.find("not a loadable shared library"), std::string::npos);
  EXPECT_EQ(lines.at("pixels").outcome, "skip");
  // The three counts must add up to the 11 checks: a check that was not run is neither passed nor
  // failed.
  EXPECT_NE(r.out.find("0 of 11 checks passed, 1 failed, 10 not run\n"), std::string::npos) << r.out;
}

}  // namespace
