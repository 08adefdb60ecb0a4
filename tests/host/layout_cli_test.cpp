// `modehost layout` as a user runs it, and a stop request while a layout is
// being read: real processes, real files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <cstring>

#include "host/layout/Layout.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace {

using test_support::RunIn;
using test_support::RunResult;
using test_support::TempDir;
using Args = std::vector<std::string>;

Args Modehost(std::initializer_list<std::string> args) {
  Args all{MODEHOST};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

// Compares the stored bytes, not the values, so even 0.0 and -0.0 differ. The sizes are compared
// first, which keeps memcmp inside both arrays.
bool SameBits(const std::vector<XYZ_t>& a, const std::vector<XYZ_t>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(XYZ_t)) == 0;
}

TEST(LayoutCommandTest, ShowsTheCountTheExtentAndTheSpacing) {
  TempDir dir;
  // The grid gives 12 lights over x 0 to 30 and y 0 to 20; the strip adds 2 at y -20 and z 5,
  // which stretch the extent. Twelve of the 14 nearest distances are 10 mm and two are 2.5 mm, so
  // the median is 10.
  const RunResult r = RunIn(dir, Modehost({"layout", "grid:4x3@10:snake + strip:2@2.5,at=0,-20,5"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "grid:4x3@10:snake + strip:2@2.5,at=0,-20,5: 14 lights\n"
            "extent: x 0 to 30, y -20 to 20, z 0 to 5 mm (30 x 40 x 5 mm)\n"
            "spacing: 10 mm (median distance to the nearest light)\n");
  const RunResult one = RunIn(dir, Modehost({"layout", "strip:1"}));
  EXPECT_EQ(one.out,
            "strip:1: 1 light\nextent: x 0 to 0, y 0 to 0, z 0 to 0 mm (0 x 0 x 0 mm)\n"
            "spacing: none (all lights at one position)\n");
}

TEST(LayoutCommandTest, ConvertsToJsonAndCsvThatReadBackBitForBit) {
  TempDir dir;
  // The pitches and rotations give coordinates with no short decimal form, so a writer that rounds
  // them too far would fail the comparison. The ring's 7 lights and the grid's 6 make the 13
  // positions.
  const std::string description = "ring:7@13.3,rot=33 + grid:3x2@0.1:columns,snake,at=0.5,0.25,rot=-17";
  const host::Layout original = host::ParseLayout(description);
  for (const std::string name : {"m.json", "m.CSV"}) {
    const RunResult r = RunIn(dir, Modehost({"layout", description, "--out", dir / name}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("wrote " + (dir / name) + ": 13 positions\n"), std::string::npos) << r.out;
    EXPECT_TRUE(SameBits(host::ParseLayout(dir / name).points, original.points)) << name;
  }
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"m.CSV", "m.json"}));
}

TEST(LayoutCommandTest, DrawsTheWiringAsAPicture) {
  TempDir dir;
  const RunResult r = RunIn(dir, Modehost({"layout", "grid:16x8@30:snake,from=bottom-left", "--out", dir / "map.png",
                                           "--size", "512", "--label-every", "4"}));
  ASSERT_EQ(r.status, 0) << r.err;
  // The 512 pixels are shared by 16 columns, 32 each, so 8 rows take 256. The border adds 14 on
  // each side: 512 + 28 = 540 and 256 + 28 = 284.
  EXPECT_NE(r.out.find("wrote " + (dir / "map.png") + ": 540x284 pixels, wiring from light 0, every 4 lights "
                                                      "numbered\n"),
            std::string::npos)
      << r.out;
  png_image read{};
  read.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&read, (dir / "map.png").c_str()));
  read.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(read));
  ASSERT_TRUE(png_image_finish_read(&read, nullptr, rgb.data(), 0, nullptr));
  // 32 pixels per light and a border of 14 for the labels.
  EXPECT_EQ(read.width, 540u);
  EXPECT_EQ(read.height, 284u);
  // The first light, bottom left, is orange; the last, top left, blue.
  const auto at = [&](unsigned x, unsigned y) { return &rgb[3 * (std::size_t{y} * read.width + x)]; };
  // The centre of the first light is at x = 14 + 16 = 30 and y = 14 + 7 x 32 + 16 = 254. The snake
  // runs the eighth row from right to left, so the last light is at 30, 30.
  EXPECT_EQ(at(30, 254)[0], 255);
  EXPECT_EQ(at(30, 30)[2], 255);
}

TEST(LayoutCommandTest, BadInputGivesOneErrorAndNoFile) {
  TempDir dir;
  test_support::WriteFile(dir / "bad.csv", "x,y\n1,2\n3,0x1p3\n");
  const std::pair<Args, std::string> cases[] = {
      {Modehost({"layout", "grid:4x4:snek", "--out", dir / "a.json"}),
       "modehost: layout \"grid:4x4:snek\": unknown option \"snek\": use rows, columns, snake, from=CORNER, "
       "at=X,Y[,Z] or rot=DEGREES\n"},
      {Modehost({"layout", "strip:3 + " + (dir / "bad.csv"), "--out", dir / "a.png"}),
       "modehost: layout \"strip:3 + " + (dir / "bad.csv") + "\", piece 2: layout file \"" + (dir / "bad.csv") +
           "\", line 3: y is not a number (\"0x1p3\")\n"},
      {Modehost({"layout", "strip:3", "--out", dir / "a.txt"}),
       "modehost: --out must name a .json, .csv or .png file, not \"" + (dir / "a.txt") + "\"\n"},
      {Modehost({"layout", "strip:3", "--out", dir / "no/a.csv"}),
       "modehost: cannot write \"" + (dir / "no/a.csv") + "\": No such file or directory\n"},
  };
  for (const auto& [args, error] : cases) {
    const RunResult r = RunIn(dir, args);
    EXPECT_EQ(r.status, 1) << error;
    // Text before the first "modehost:" is skipped, but all that follows must match, so a second
    // message would fail. Without the prefix, find returns npos and substr throws, which fails the
    // test as well.
    EXPECT_EQ(r.err.substr(r.err.find("modehost:")), error);
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"bad.csv"}) << error;
  }
}

// A layout that arrives through a pipe and never ends: the command is seen
// waiting in the middle of reading it when the signal comes.
void ExpectStopWhileReading(const Args& args, const std::string& error) {
  TempDir dir;
  const std::string fifo = dir / "wall.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Args all = args;
  for (std::string& a : all) {
    if (a == "FIFO") a = fifo;
    if (a == "OUT") a = dir / "out.png";
  }
  test_support::Child child(all, {}, dir / "o.txt", dir / "e.txt");
  ASSERT_TRUE(child.started());
  int writer = -1;
  // A non-blocking open for writing fails while no process has the pipe open for reading, so
  // success shows that the command has reached its layout.
  ASSERT_TRUE(test_support::Eventually([&] { return (writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }));
  const std::string start = "x,y\n0,0\n1,0\n";
  ASSERT_EQ(::write(writer, start.data(), start.size()), static_cast<ssize_t>(start.size()));
  child.Signal(SIGTERM);
  // The writer stays open until the child has ended: closing it sooner would give the reader an
  // end of file and turn the two lights into a complete layout.
  const RunResult r = child.Wait();
  ::close(writer);
  // 128 + 15 = 143. A process killed outright by the signal would print nothing, so the message
  // checked below shows that the command handled the stop itself.
  EXPECT_EQ(r.status, 128 + SIGTERM);
  std::string expected = "modehost: " + error + "\n";
  // The error text has to contain OUT; otherwise find returns npos and replace throws.
  expected.replace(expected.find("OUT"), 3, dir / "out.png");
  EXPECT_EQ(r.err, expected);
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"e.txt", "o.txt", "wall.csv"}));
}

TEST(LayoutCommandTest, AStopRequestWhileTheLayoutIsReadEndsTheRun) {
  ExpectStopWhileReading(Modehost({"layout", "FIFO", "--out", "OUT"}), "interrupted; \"OUT\" was not written");
}

TEST(LayoutCommandTest, RenderStopsWhileItsLayoutIsRead) {
  ExpectStopWhileReading(Modehost({"render", HOST_TEST_MODE, "--layout", "FIFO", "--out", "OUT"}),
                         "interrupted; \"OUT\" was not written");
}

}  // namespace
