// The modehost program as a user runs it: real processes, real files.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>

#include "host/run/FrameSchedule.h"
#include "host/session/ModeSession.h"
#include "host/session/Plugin.h"
#include "host/session/Settings.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DecodeGif.h"
#include "tests/support/PtyChild.h"
#include "tests/support/TempDir.h"

namespace {

using test_support::DecodedGif;
using test_support::RunIn;
using test_support::RunResult;
using test_support::TempDir;
using Frames = std::vector<std::vector<RGB_t>>;
using Args = std::vector<std::string>;

// The program's path goes first, so the result is a complete argument vector and is never empty;
// the loops below rely on that when they call args.back().
Args Modehost(std::initializer_list<std::string> args) {
  Args all{MODEHOST};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

// The colours the mode gives when this process drives it through the host
// library, frame by frame at the times a host at `fps` would give.
Frames LibraryFrames(const std::string& plugin, const std::string& layout, const std::vector<std::string>& sets,
                     unsigned fps, unsigned frames, uint32_t startMs) {
  // The library is declared before the session so that it is destroyed after it: the session's
  // mode comes from the library's factory.
  host::Plugin library(plugin);
  host::ModeSession session(library.factory(), host::ParseLayout(layout));
  // The settings are applied one at a time in the order given and before Enter, the way the
  // program treats its --set options, so that both sides start from the same state.
  for (const std::string& s : sets) host::ApplyActions(session, {host::ParseAssignment(s)});
  session.Enter();
  const host::FrameSchedule schedule(fps, startMs);
  Frames out;
  for (unsigned k = 0; k < frames; ++k) {
    session.Frame(schedule.TimeOf(k));
    // The colours are copied out after each frame, because the next call to Frame renders into the
    // session's pixels again.
    std::vector<RGB_t> colors;
    for (const pixel& p : session.Pixels()) colors.push_back(p.color);
    out.push_back(colors);
  }
  session.Exit();
  return out;
}

// A grid drawn one pixel per light is the lights in order, row by row.
std::vector<RGB_t> Pixels(const host::RgbImage& image) {
  std::vector<RGB_t> out;
  for (unsigned y = 0; y < image.height; ++y) {
    for (unsigned x = 0; x < image.width; ++x) out.push_back(image.At(x, y));
  }
  return out;
}

// Splits at newlines and keeps blank lines in between, but a newline at the very end adds no empty
// last line: "a\n\nb\n" gives "a", "" and "b". Empty text gives no lines, so a line count taken
// from the result is the number of lines printed.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    lines.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return lines;
}

// Reads the same mode twice, as text and as JSON. The text is compared whole, so column widths,
// blank lines and the order of the groups are part of what is checked; the JSON is picked apart by
// index.
TEST(ModehostTest, InfoShowsTheSettingsGroupedWithKindValueAndRange) {
  TempDir dir;
  // Choosing Solid makes the mode offer Colour as well, which is why this run lists 9 settings and
  // the JSON run below, with the default pattern, lists 8.
  const RunResult text = RunIn(dir, Modehost({"info", HOST_TEST_MODE, "--set", "Pattern=Solid"}));
  ASSERT_EQ(text.status, 0) << text.err;
  const std::string expected = std::string("TestMode  (") + HOST_TEST_MODE + ", 9 settings)\n" +
                               "\n"
                               "Look\n"
                               "  Pattern  choice   Solid     one of \"Gradient\", \"Solid\", \"Colors\"\n"
                               "  Colour   colour   #FF8000\n"
                               "\n"
                               "(no group)\n"
                               "  Speed    real     1.000000  0 to 10\n"
                               "  Count    integer  3         1 to 8\n"
                               "  Mirror   flag     False\n"
                               "  Title    text     test\n"
                               "  About    label    About\n"
                               "  Reset    command  -         run with --run \"Reset\"\n"
                               "  Boom     command  -         run with --run \"Boom\"\n";
  EXPECT_EQ(text.out, expected);

  const RunResult json = RunIn(dir, Modehost({"info", HOST_TEST_MODE, "--json", "--layout", "strip:7"}));
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json info = nlohmann::json::parse(json.out);
  EXPECT_EQ(info["mode"], "TestMode");
  EXPECT_EQ(info["lights"], 7);
  // Without Colour the order is Pattern, Speed, Count, Mirror, Title, About, Reset, Boom, so Speed
  // is at index 1 and Reset at index 6. A new setting in the test mode shifts these indexes, here
  // and in the tests further down.
  ASSERT_EQ(info["settings"].size(), 8u);
  const nlohmann::json& speed = info["settings"][1];
  EXPECT_EQ(speed["name"], "Speed");
  EXPECT_EQ(speed["kind"], "real");
  EXPECT_EQ(speed["kind_code"], 4);
  EXPECT_EQ(speed["value"], 1.0);
  EXPECT_EQ(speed["text"], "1.000000");
  EXPECT_EQ(speed["max"], 10.0);
  EXPECT_EQ(info["settings"][0]["options"], (nlohmann::json{"Gradient", "Solid", "Colors"}));
  EXPECT_EQ(info["settings"][6]["kind"], "command");

  // --set and --run apply in the order given.
  const auto speedAfter = [&](std::initializer_list<std::string> args) {
    // The options under test are appended after the fixed ones in their own order. None of them
    // touches Pattern, so Speed stays at index 1.
    Args all = Modehost({"info", HOST_TEST_MODE, "--json"});
    all.insert(all.end(), args.begin(), args.end());
    const RunResult r = RunIn(dir, all);
    EXPECT_EQ(r.status, 0) << r.err;
    return nlohmann::json::parse(r.out)["settings"][1]["text"].get<std::string>();
  };
  // Reset puts Speed back to 1, so the two orders must differ: a Reset that comes last undoes the
  // 3, and one that comes first leaves it standing.
  EXPECT_EQ(speedAfter({"--set", "Speed=3", "--run", "Reset"}), "1.000000");
  EXPECT_EQ(speedAfter({"--run", "Reset", "--set", "Speed=3"}), "3.000000");
}

// Renders through the program, decodes the file and compares every light of every frame with what
// the library gives in this process for the same layout, rate, start time and settings.
TEST(ModehostTest, RenderWritesALoopingGifOfTheFramesAHostWouldShow) {
  TempDir dir;
  const std::string out = dir / "p.gif";
  // Scale 1 gives one picture pixel per light, and the exact palette keeps colours unchanged, so
  // frames can be compared for equality. A grid of 8x4 has 32 lights and cannot go over the 256
  // colours that palette allows in a frame. The start time does not fit a signed 32-bit integer;
  // the last frame, 200 ms later, is still 96 ms short of the wrap at 2^32.
  const RunResult r =
      RunIn(dir, Modehost({"render", HOST_TEST_MODE, "--out", out, "--layout", "grid:8x4@10", "--scale", "1", "--fps",
                         "30", "--frames", "7", "--start-ms", "4294967000", "--set", "Speed=2.5", "--palette",
                         "exact"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("wrote " + out + ": 7 frames, 8x4 pixels, 0.23 s at 30 fps"), std::string::npos) << r.out;
  const DecodedGif gif = test_support::DecodeGif(out);
  ASSERT_TRUE(gif.ok);
  EXPECT_EQ(gif.width, 8u);
  EXPECT_EQ(gif.height, 4u);
  EXPECT_TRUE(gif.loopsForever);
  // The frames end at 3.33, 6.67, 10, 13.33, 16.67, 20 and 23.33 cs. Rounded to 3, 7, 10, 13, 17,
  // 20 and 23, their differences are these delays. They add up to 23 cs, the 0.23 s in the message
  // above.
  EXPECT_EQ(gif.delaysCs, (std::vector<int>{3, 4, 3, 3, 4, 3, 3}));
  const Frames expected = LibraryFrames(HOST_TEST_MODE, "grid:8x4@10", {"Speed=2.5"}, 30, 7, 4294967000u);
  ASSERT_EQ(gif.frames.size(), 7u);
  for (std::size_t k = 0; k < 7; ++k) EXPECT_EQ(Pixels(gif.frames[k]), expected[k]) << "frame " << k;
  // Looking at the whole directory also shows that no temporary file was left beside the picture.
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"p.gif"}));

  // A PNG holds the last frame of the run.
  const RunResult png = RunIn(dir, Modehost({"render", HOST_TEST_MODE, "--out", dir / "p.png", "--layout",
                                           "grid:8x4", "--scale", "2", "--frames", "3", "--quiet"}));
  ASSERT_EQ(png.status, 0) << png.err;
  EXPECT_EQ(png.out, "");
  // A PNG file starts with one non-text byte followed by the letters PNG, hence the offset of 1.
  EXPECT_EQ(test_support::ReadFile(dir / "p.png").substr(1, 3), "PNG");
}

// The test mode writes each call it gets to the file named in its environment, so the order is
// seen from inside the plug-in and not from what the program reports.
TEST(ModehostTest, KeepsTheHostsCallingOrder) {
  TempDir dir;
  const std::string log = "HOST_TEST_MODE_LOG=" + (dir / "calls.log");
  RunResult r = RunIn(dir, Modehost({"render", HOST_TEST_MODE, "--out", dir / "a.gif", "--frames", "3", "--fps", "25",
                                   "--start-ms", "100", "--layout", "strip:4"}),
                    {log});
  ASSERT_EQ(r.status, 0) << r.err;
  // At 25 fps frames are 40 ms apart, so a start at 100 ms gives 100, 140 and 180. One enter and
  // one exit enclose all frames, and the mode is destroyed last.
  EXPECT_EQ(test_support::ReadFile(dir / "calls.log"), "create\nenter\nframe 100\nframe 140\nframe 180\nexit\ndestroy\n");

  // onExit follows a failed onEnter, and the picture is not written.
  ::unlink((dir / "calls.log").c_str());
  // The log of the first run was removed just before, so what is read below belongs to this run
  // alone.
  r = RunIn(dir, Modehost({"render", HOST_TEST_MODE, "--out", dir / "b.gif", "--layout", "strip:4"}),
          {log, "HOST_TEST_MODE_FAIL=enter"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "modehost: mode \"TestMode\": onEnter failed: enter failed on purpose\n");
  EXPECT_EQ(test_support::ReadFile(dir / "calls.log"), "create\nenter\nexit\ndestroy\n");
  // Only a.gif from the first run is there; b.gif was never put in place.
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"a.gif", "calls.log"}));
}

// Each case breaks one thing: the plug-in, the layout, a setting, the output name, the palette or
// one of the mode's own calls. The program must then exit with 1, print exactly one message and
// leave the directory as it was.
TEST(ModehostTest, BadInputGivesOneClearErrorAndNoPicture) {
  TempDir dir;
  // The second light has a string for y. The message counts elements from 1, so it names element
  // 2.
  test_support::WriteFile(dir / "broken.json", "[[0, 0], [1, \"y\"]]");
  // The length matters: for a file shorter than an ELF header the loader gives a different reason
  // from the "invalid ELF header" expected below.
  test_support::WriteFile(dir / "fake.so", "This text file is long enough to hold an ELF header, but it is not one.\n");
  const std::string out = dir / "x.gif";
  struct Case {
    Args args;
    std::vector<std::string> env;
    std::string error;  // the whole of stderr
  };
  // Some messages depend on the defaults. Colour is unknown because Pattern is not Solid here, and
  // the frame failure names 9 ms because that is the time of the first frame. The 100000x100000
  // grid has 10^10 lights, a product that does not fit 32 bits, yet it must still be reported as
  // too many. The exit failure comes after the frames were rendered, and even then no picture may
  // remain.
  const Case cases[] = {
      {Modehost({"render", dir / "none.so", "--out", out}), {},
       "modehost: plug-in \"" + (dir / "none.so") + "\": No such file or directory\n"},
      {Modehost({"render", dir / "fake.so", "--out", out}), {},
       "modehost: plug-in \"" + (dir / "fake.so") + "\": not a loadable shared library (" + (dir / "fake.so") +
           ": invalid ELF header)\n"},
      {Modehost({"render", HOST_TEST_MODE, "--out", out, "--layout", "grid:100000x100000"}), {},
       "modehost: layout \"grid:100000x100000\": more than 4194304 lights\n"},
      {Modehost({"render", HOST_TEST_MODE, "--out", out, "--layout", dir / "broken.json"}), {},
       "modehost: layout file \"" + (dir / "broken.json") + "\", element 2: coordinate y is not a number\n"},
      {Modehost({"render", HOST_TEST_MODE, "--out", out, "--set", "Colour=#000000"}), {},
       "modehost: unknown setting \"Colour\"; the mode offers: \"Pattern\", \"Speed\", \"Count\", \"Mirror\", "
       "\"Title\", \"About\", \"Reset\", \"Boom\"\n"},
      {Modehost({"render", HOST_TEST_MODE, "--out", out, "--set", "Count=many"}), {},
       "modehost: setting \"Count\" (integer, 1 to 8): \"many\" is not an integer\n"},
      {Modehost({"render", HOST_TEST_MODE, "--out", out, "--set", "Count"}), {},
       "modehost: --set expects NAME=VALUE, got \"Count\"\n"},
      {Modehost({"render", HOST_TEST_MODE, "--out", out, "--run", "Speed"}), {},
       "modehost: setting \"Speed\" (real, 0 to 10) is not a command\n"},
      {Modehost({"render", HOST_TEST_MODE, "--out", dir / "x.bmp"}), {},
       "modehost: --out must name a .gif or .png file, not \"" + (dir / "x.bmp") + "\"\n"},
      {Modehost({"render", HOST_TEST_MODE, "--out", out, "--layout", "grid:32x32", "--palette", "exact"}), {},
       "modehost: frame 1 has more than 256 colours, which --palette exact refuses; \"" + out +
           "\" was not written\n"},
      {Modehost({"render", HOST_TEST_MODE, "--out", out}), {"HOST_TEST_MODE_FAIL=create"},
       "modehost: plug-in \"" + std::string(HOST_TEST_MODE) + "\": CreateMode failed: create failed on purpose\n"},
      {Modehost({"render", HOST_TEST_MODE, "--out", out, "--start-ms", "9"}), {"HOST_TEST_MODE_FAIL=frame"},
       "modehost: mode \"TestMode\": onFrame failed at 9 ms: frame failed on purpose\n"},
      {Modehost({"render", HOST_TEST_MODE, "--out", out}), {"HOST_TEST_MODE_FAIL=exit"},
       "modehost: mode \"TestMode\": onExit failed: exit failed on purpose\n"},
      {Modehost({"render", HOST_TEST_MODE, "--out", dir / "no/dir.gif"}), {},
       "modehost: cannot write \"" + (dir / "no/dir.gif") + "\": No such file or directory\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = RunIn(dir, c.args, c.env);
    EXPECT_EQ(r.status, 1) << c.error;
    EXPECT_EQ(r.err, c.error);
    // All cases share one directory, so a file left by one of them would fail this check for the
    // following cases too; the message names the case, and the first one reported is the one to
    // look at.
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"broken.json", "fake.so"})) << c.error;
  }
  // Values the command line itself refuses.
  const Args refused[] = {
      Modehost({"render", HOST_TEST_MODE, "--out", out, "--fps", "0"}),
      Modehost({"render", HOST_TEST_MODE, "--out", out, "--seconds", "nan"}),
      Modehost({"render", HOST_TEST_MODE, "--out", out, "--seconds", "1", "--frames", "2"}),
      Modehost({"render", HOST_TEST_MODE, "--out", out, "--view", "back"}),
      Modehost({"render", HOST_TEST_MODE, "--out", out, "--start-ms", "-1"}),
      Modehost({"render", HOST_TEST_MODE}),
      Modehost({"bench", HOST_TEST_MODE, "--frames", "0"}),
      Modehost({}),
  };
  // Only a failure status and some message are required here, since the exact wording is not the
  // point. The directory must still hold nothing but the two input files.
  for (const Args& args : refused) {
    const RunResult r = RunIn(dir, args);
    EXPECT_NE(r.status, 0) << args.back();
    EXPECT_NE(r.err, "") << args.back();
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"broken.json", "fake.so"})) << args.back();
  }
}

// Every signal that would end the process ends the run instead, with the
// temporary file removed and the signal's status.
TEST(ModehostTest, AnInterruptedRenderLeavesNoFile) {
  TempDir dir;
  // The run asks for 100000 frames, the most a GIF may hold, so that it is still busy when the
  // signal arrives.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE}) {
    test_support::Child child(Modehost({"render", HOST_TEST_MODE, "--out", dir / "long.gif", "--frames", "100000",
                                     "--layout", "grid:64x64", "--quiet"}),
                           {}, dir / "o.txt", dir / "e.txt");
    ASSERT_TRUE(child.started());
    // Wait for the temporary file, then stop the run.
    ASSERT_TRUE(test_support::Eventually([&] { return dir.Files().size() == 3; }));
    // The three files are o.txt and e.txt, which take the child's output, and the temporary
    // picture. Sending the signal only now makes it land while there is something to remove.
    child.Signal(signal);
    const RunResult r = child.Wait();
    // This is the status a shell shows for a process killed by a signal, for example 128 + 15 =
    // 143 for SIGTERM.
    EXPECT_EQ(r.status, 128 + signal) << signal;
    EXPECT_EQ(r.err, "modehost: interrupted; \"" + (dir / "long.gif") + "\" was not written\n") << signal;
    ::unlink((dir / "o.txt").c_str());
    ::unlink((dir / "e.txt").c_str());
    // With the two output files deleted, nothing may be left, neither long.gif nor the temporary
    // file. The next signal depends on this as well, because its wait counts files up to three.
    EXPECT_EQ(dir.Files(), std::vector<std::string>{}) << signal;
  }
}

TEST(ModehostTest, PlayDrawsHalfBlocksAndRestoresTheTerminal) {
  // In order: reset colours and attributes, show the cursor, leave the alternate screen.
  const std::string restore = "\x1b[0m\x1b[?25h\x1b[?1049l";
  test_support::PtyChild bounded(Modehost({"play", HOST_TEST_MODE, "--seconds", "0.5", "--fps", "20", "--layout",
                                        "grid:4x4"}),
                              200, 24);
  ASSERT_TRUE(bounded.started());
  EXPECT_EQ(bounded.Wait(), 0) << bounded.Output();
  // The output is examined after Wait, when the child has ended, because the restoring codes are
  // the last thing it writes.
  const std::string& out = bounded.Output();
  // Upper light in the foreground, lower light in the background: rows 0 and
  // 1 of the grid share a line of text.
  EXPECT_NE(out.find("\x1b[38;2;0;0;30m\x1b[48;2;0;10;30m\xE2\x96\x80"), std::string::npos);
  // Without this check, output shorter than the restoring codes would make the unsigned
  // subtraction wrap, and substr would throw instead of reporting a plain failure.
  ASSERT_GE(out.size(), restore.size());
  EXPECT_EQ(out.substr(out.size() - restore.size()), restore);
  // The escape codes only affect what the terminal shows. The modes of the terminal device are
  // separate state, so they are checked on their own.
  EXPECT_TRUE(bounded.ModesRestored());
  // The status line shows the rate achieved beside the rate asked for.
  EXPECT_TRUE(std::regex_search(out, std::regex("TestMode  grid:4x4  16 lights  [0-9]+\\.[0-9] of 20 fps  frame "
                                                "[0-9]+\\.[0-9]{2} ms  t=[0-9]+ ms  q or Ctrl-C stops")))
      << out;

  // Until q is typed, or a signal stops it.
  for (const bool quit : {true, false}) {
    test_support::PtyChild child(Modehost({"play", HOST_TEST_MODE, "--layout", "strip:3"}), 200, 24);
    ASSERT_TRUE(child.started());
    // These bytes are the UTF-8 form of the upper half block. Once they show up, a picture has
    // been drawn, so the key or signal reaches a session in progress and not one that is still
    // starting.
    ASSERT_TRUE(child.WaitForOutput("\xE2\x96\x80"));
    if (quit) {
      // The x in front makes q arrive behind another key, so a reader that looked at the first
      // byte alone would keep playing.
      child.Type("xq");
    } else {
      child.Signal(SIGINT);
    }
    // Being stopped is the normal end of play, so SIGINT gives 0 here, whereas an interrupted
    // render gives 130.
    EXPECT_EQ(child.Wait(), 0) << child.Output();
    const std::string& text = child.Output();
    ASSERT_GE(text.size(), restore.size());
    EXPECT_EQ(text.substr(text.size() - restore.size()), restore) << quit;
    EXPECT_TRUE(child.ModesRestored()) << quit;
  }

  // Anywhere but on a terminal, it refuses rather than write escape codes.
  TempDir dir;
  // The short limit keeps the test from hanging should the program play after all.
  const RunResult piped = RunIn(dir, Modehost({"play", HOST_TEST_MODE, "--seconds", "0.2"}));
  EXPECT_EQ(piped.status, 1);
  EXPECT_EQ(piped.out, "");
  EXPECT_EQ(piped.err,
            "modehost: play draws on a terminal, and standard output is not one (to write frames to a file, use "
            "modehost render)\n");
}

// What a new user meets first: the subcommands, help, the version, the
// limits, and messages that count in words that agree.
TEST(ModehostTest, TheCommandLineSaysWhatItTakes) {
  TempDir dir;
  const std::string gif = dir / "a.gif";
  const std::string subcommands = "info, render, play, bench, send";
  struct Case {
    Args args;
    int status;
    std::string out;  // what stdout starts with
    std::string err;  // what stderr starts with ("" : nothing)
  };
  // Errors found while parsing the command line have their own statuses here (105, 106, 109),
  // while those found later give 1. Several values sit just past a limit: 100001 frames, 3601
  // seconds. Others would be valid numbers if read loosely: 0x0.8p0 is 0.5 in hexadecimal
  // notation, and " 3" is 3 with a space. 1e-310 is smaller than the smallest normal double, about
  // 2.2e-308.
  const Case cases[] = {
      {Modehost({"frob"}), 109, "", "modehost: unknown subcommand \"frob\"; the subcommands are " + subcommands},
      {Modehost({"help", "frob"}), 109, "", "modehost: unknown subcommand \"frob\"; the subcommands are " + subcommands},
      {Modehost({"--frob"}), 109, "", "modehost: unknown option \"--frob\" before the subcommand"},
      {Modehost({}), 106, "", "modehost: a subcommand is required: " + subcommands},
      {Modehost({"help"}), 0, "modehost: load a lighting-mode plug-in", ""},
      {Modehost({"help", "render"}), 0, "render frames to an animated GIF or a PNG\nUsage: modehost render", ""},
      {Modehost({"--version"}), 0, std::string("modehost ") + MODEHOST_VERSION + "\n", ""},
      {Modehost({"render", HOST_TEST_MODE, "--out", gif, "--frames", "100001"}), 1, "",
       "modehost: 100001 frames are more than the 100000 a GIF may hold (a PNG keeps only the last frame)\n"},
      {Modehost({"render", HOST_TEST_MODE, "--out", gif, "--seconds", "3601"}), 105, "",
       "--seconds: must be a number of seconds above 0 and at most 3600"},
      {Modehost({"render", HOST_TEST_MODE, "--out", gif, "--frames", "1", "--layout", "strip:1"}), 0,
       "wrote " + gif + ": 1 frame, ", ""},
      {Modehost({"bench", HOST_TEST_MODE, "--frames", "1", "--warmup", "1", "--layout", "strip:1"}), 0,
       "TestMode on strip:1: 1 light, ", ""},
      {Modehost({"info", HOST_TEST_MODE, "--set", "Count= 3"}), 1, "",
       "modehost: setting \"Count\" (integer, 1 to 8): \" 3\" has spaces around it; a value is taken as written\n"},
      {Modehost({"info", HOST_TEST_MODE, "--set", "Speed=0x0.8p0"}), 1, "",
       "modehost: setting \"Speed\" (real, 0 to 10): \"0x0.8p0\" is not a plain decimal number\n"},
      {Modehost({"info", HOST_TEST_MODE, "--set", "Speed=1e-310"}), 1, "",
       "modehost: setting \"Speed\" (real, 0 to 10): \"1e-310\" is too close to 0 to be held; use 0 or a number "
       "of at least 2.22507e-308 in size\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = RunIn(dir, c.args);
    // An empty command line holds only the program's path, so args[1] may be read only when there
    // is more than one element.
    const std::string what = c.args.size() > 1 ? c.args[1] + " " + c.args.back() : "(nothing)";
    EXPECT_EQ(r.status, c.status) << what << "\n" << r.err;
    // Both streams are compared by their beginning only, so a case need not repeat long help text
    // or paths. An empty expectation matches whatever was printed.
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << what;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << what;
    // For stderr an empty expectation means silence, which the prefix comparison cannot show, so
    // it is checked separately.
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "") << what;
    }
  }
  // The count must agree in the singular here as well: "1 light", not "1 lights".
  EXPECT_NE(RunIn(dir, Modehost({"render", HOST_TEST_MODE, "--out", gif, "--frames", "1", "--layout", "strip:1"}))
                .out.find("(1 light of strip:1, "),
            std::string::npos);

  // The limits are in --help, not only in the errors.
  const std::string help = RunIn(dir, Modehost({"render", "--help"})).out;
  // The round bracket excludes 0 and the square one includes 3600, in agreement with the refusal
  // of 3601 above. For play the limit is 86400 seconds, one day.
  EXPECT_NE(help.find("--seconds FLOAT:SECONDS in (0 - 3600]"), std::string::npos) << help;
  EXPECT_NE(help.find("at most 100000 for a GIF, 3600000 for a PNG"), std::string::npos) << help;
  EXPECT_NE(RunIn(dir, Modehost({"play", "--help"})).out.find("SECONDS in (0 - 86400]"), std::string::npos);

  // A PNG keeps one frame, so a run longer than a GIF may hold is fine.
  const RunResult png = RunIn(dir, Modehost({"render", HOST_TEST_MODE, "--out", dir / "long.png", "--frames",
                                            "100001", "--layout", "strip:1", "--quiet"}));
  // This is the same frame count that was refused for a GIF above; a strip of one light keeps so
  // long a run quick.
  EXPECT_EQ(png.status, 0) << png.err;

  // One set of kind names, and integer bounds as integers.
  const nlohmann::json info = nlohmann::json::parse(RunIn(dir, Modehost({"info", HOST_TEST_MODE, "--json"})).out);
  const nlohmann::json& count = info["settings"][2];
  EXPECT_EQ(count["kind"], "integer");
  EXPECT_TRUE(count["min"].is_number_integer());
  // The written form is compared because the JSON library treats 8 and 8.0 as equal numbers; only
  // the text tells them apart.
  EXPECT_EQ(count["max"].dump(), "8");
}

// Frame times differ from run to run and machine to machine, so the test checks counts, order and
// sign, never a particular time.
TEST(ModehostTest, BenchReportsFrameTimesAndThroughput) {
  TempDir dir;
  const RunResult r = RunIn(dir, Modehost({"bench", HOST_TEST_MODE, "--layout", "grid:10x10", "--frames", "9",
                                         "--warmup", "2", "--json"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json b = nlohmann::json::parse(r.out);
  EXPECT_EQ(b["mode"], "TestMode");
  EXPECT_EQ(b["lights"], 100);
  // The two warm-up frames are not part of the 9 reported.
  EXPECT_EQ(b["frames"], 9);
  EXPECT_GE(b["threads"].get<int>(), 1);
  // Equality has to pass: by nearest rank the 90th percentile of 9 frames is number ceil(8.1) = 9,
  // which is the slowest frame itself.
  EXPECT_LE(b["median_ns"].get<double>(), b["p90_ns"].get<double>());
  EXPECT_LE(b["p90_ns"].get<double>(), b["max_ns"].get<double>());
  EXPECT_GT(b["pixels_per_second"].get<double>(), 0);

  const RunResult text = RunIn(dir, Modehost({"bench", HOST_TEST_MODE, "--frames", "3"}));
  ASSERT_EQ(text.status, 0) << text.err;
  const std::vector<std::string> lines = Lines(text.out);
  // This has to stop the test on failure, since the lines are indexed right after it.
  ASSERT_EQ(lines.size(), 4u) << text.out;
  // Searching backwards from position 0 can match only at the start, so this asks for a prefix and
  // leaves the rest of the line free. No layout was given, so the default one shows: 64 x 32 =
  // 2048 lights.
  EXPECT_EQ(lines[0].rfind("TestMode on grid:64x32@50: 2048 lights, ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("frame time:  median ", 0), 0u) << lines[1];
}

#ifdef PLASMA_PLUGIN

// Needs the Plasma plug-in and is compiled only when the build defines its path. Count=5 goes with
// the five colour entries expected in the list.
TEST(ModehostPlasmaTest, InfoListsThePlasmasSettingsAfterTheChangesAsked) {
  TempDir dir;
  const RunResult r = RunIn(dir, Modehost({"info", PLASMA_PLUGIN, "--json", "--set", "Color Mode=Colors", "--set",
                                         "Count=5", "--set", "Color 3=#FF8000"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json info = nlohmann::json::parse(r.out);
  EXPECT_EQ(info["mode"], "Plasma");
  std::vector<std::string> names;
  for (const auto& s : info["settings"]) names.push_back(s["name"]);
  // Names are compared letter by letter and in order. They are also what --set looks up, so each
  // must be spelled here exactly as the plug-in spells it.
  EXPECT_EQ(names, (std::vector<std::string>{"Color Mode", "Count", "Color 1", "Color 2", "Color 3", "Color 4",
                                             "Color 5", "Scale", "Color Chabge Rate", "Brightness Change Rate",
                                             "Full Bright", "Full Dark", "Color Roll Time"}));
  // Counting from 0, index 4 is Color 3, the setting changed above, and index 8 is the entry right
  // after Scale.
  EXPECT_EQ(info["settings"][4]["value"], "#FF8000");
  EXPECT_EQ(info["settings"][8]["text"], "0.100000");
}

TEST(ModehostPlasmaTest, TheGifHoldsExactlyWhatTheLibraryRenders) {
  TempDir dir;
  const std::string out = dir / "plasma.gif";
  // One list feeds both the command line and LibraryFrames, so the two sides cannot drift apart in
  // values or order.
  const std::vector<std::string> sets{"Scale=0.8", "Color Mode=Colors", "Count=3"};
  // A 16x8 grid has 128 lights, which stays within the 256 colours of the exact palette whatever
  // the plasma shows.
  const RunResult r = RunIn(dir, Modehost({"render", PLASMA_PLUGIN, "--out", out, "--layout", "grid:16x8@25",
                                         "--scale", "1", "--frames", "4", "--fps", "30", "--start-ms", "1000",
                                         "--palette", "exact", "--set", sets[0], "--set", sets[1], "--set", sets[2]}));
  ASSERT_EQ(r.status, 0) << r.err;
  const DecodedGif gif = test_support::DecodeGif(out);
  ASSERT_TRUE(gif.ok);
  EXPECT_EQ(gif.width, 16u);
  EXPECT_EQ(gif.height, 8u);
  EXPECT_EQ(gif.delaysCs, (std::vector<int>{3, 4, 3, 3}));
  const Frames expected = LibraryFrames(PLASMA_PLUGIN, "grid:16x8@25", sets, 30, 4, 1000);
  ASSERT_EQ(gif.frames.size(), 4u);
  for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(Pixels(gif.frames[k]), expected[k]) << "frame " << k;
  // Frame 0 is at 1000 ms and frame 3 at 1100 ms. Without this check a mode that ignored the time
  // would pass the comparison above.
  EXPECT_NE(expected[0], expected[3]);  // it moves
}

#endif

}  // namespace
