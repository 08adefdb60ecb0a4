// Wiring orders, joined pieces, files of pieces and the text forms of a
// layout read back bit for bit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>

#include "host/layout/Layout.h"
#include "host/layout/LayoutWriter.h"
#include "host/util/Interrupted.h"
#include "tests/support/ExpectThrowMsg.h"
#include "tests/support/TempDir.h"

namespace {

using host::Layout;
using host::LayoutError;
using host::ParseLayout;
using test_support::TempDir;

// The cell (j * W + i of a W-wide grid at pitch 10) of each light, in order.
std::vector<int> Cells(const Layout& layout, int width) {
  std::vector<int> cells;
  // The casts cut off fractions, so this suits only unturned grids at the origin with a pitch of
  // 10. With width 3, the light at (20, 10) gives 1 * 3 + 2 = 5.
  for (const XYZ_t& p : layout.points) cells.push_back(static_cast<int>(p.y / 10) * width + static_cast<int>(p.x / 10));
  return cells;
}

// Compares bytes because == would call -0.0 and 0.0 equal. The sizes are compared first, as memcmp
// reads a.size() points from both vectors.
bool SameBits(const std::vector<XYZ_t>& a, const std::vector<XYZ_t>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(XYZ_t)) == 0;
}

// The corner sets where the first line starts and which way the lines advance; snake, or its
// synonym zigzag, reverses every second line. With columns,snake the first column runs down (0,
// 3), the next up (4, 1), the last down (2, 5). Options may come in either order, and a colon or a
// comma may introduce them.
TEST(LayoutWiringTest, EveryCornerRowsOrColumnsAndSnakeOnAThreeByTwoGrid) {
  // Cells of grid:3x2 numbered 0 1 2 on the top row, 3 4 5 below.
  const std::pair<const char*, std::vector<int>> cases[] = {
      {"", {0, 1, 2, 3, 4, 5}},
      {":snake", {0, 1, 2, 5, 4, 3}},
      {":from=top-right", {2, 1, 0, 5, 4, 3}},
      {":from=top-right,snake", {2, 1, 0, 3, 4, 5}},
      {":from=bottom-left", {3, 4, 5, 0, 1, 2}},
      {":snake,from=bottom-left", {3, 4, 5, 2, 1, 0}},
      {":rows,from=bottom-right", {5, 4, 3, 2, 1, 0}},
      {",from=bottom-right,zigzag", {5, 4, 3, 0, 1, 2}},
      {":columns", {0, 3, 1, 4, 2, 5}},
      {":columns,snake", {0, 3, 4, 1, 2, 5}},
      {":columns,from=top-right", {2, 5, 1, 4, 0, 3}},
      {":columns,from=top-right,snake", {2, 5, 4, 1, 0, 3}},
      {":columns,from=bottom-left", {3, 0, 4, 1, 5, 2}},
      {":columns,from=bottom-left,snake", {3, 0, 1, 4, 5, 2}},
      {":columns,from=bottom-right", {5, 2, 4, 1, 3, 0}},
      {":columns,snake,from=bottom-right", {5, 2, 1, 4, 3, 0}},
  };
  const Layout plain = ParseLayout("grid:3x2");
  for (const auto& [options, cells] : cases) {
    const std::string description = std::string("grid:3x2") + options;
    SCOPED_TRACE(description);
    const Layout layout = ParseLayout(description);
    EXPECT_EQ(Cells(layout, 3), cells);
    // The source keeps the text with its options, so it can be parsed again to the same wiring.
    EXPECT_EQ(layout.source, description);
  }
  // Positions stay where they are: the same bits, only in another order.
  Layout snake = ParseLayout("grid:3x2:snake");
  // The snake's order is 0 1 2 5 4 3, so exchanging places 3 and 5 restores the plain order.
  std::swap(snake.points[3], snake.points[5]);
  EXPECT_TRUE(SameBits(snake.points, plain.points));
}

TEST(LayoutWiringTest, ASnakeNeverJumpsInGridsAndCubes) {
  for (const char* description : {"grid:7x4@10:snake", "grid:4x7@10:columns,snake,from=bottom-right",
                                  "grid:5x5@10:snake,from=top-right", "cube:3@10:snake",
                                  "cube:4@10:columns,snake,from=bottom-left"}) {
    SCOPED_TRACE(description);
    const Layout layout = ParseLayout(description);
    for (std::size_t i = 1; i < layout.points.size(); ++i) {
      const XYZ_t a = layout.points[i - 1], b = layout.points[i];
      // On a lattice of pitch 10 a sum of exactly 10 means one step along one axis. Plain equality
      // works because these coordinates are whole numbers, which doubles hold exactly.
      EXPECT_EQ(std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z), 10.0) << i;
    }
  }
  // A cube is wired layer after layer along z.
  const Layout cube = ParseLayout("cube:2:snake");
  // The second layer walks the first one backwards: it begins at (0, 10, 10), one step in z from
  // where the first layer ended, which keeps the wire free of jumps between layers too.
  const std::vector<XYZ_t> expected = {{0, 0, 0},   {10, 0, 0},  {10, 10, 0},  {0, 10, 0},
                                       {0, 10, 10}, {10, 10, 10}, {10, 0, 10}, {0, 0, 10}};
  EXPECT_TRUE(SameBits(cube.points, expected));
}

TEST(LayoutWiringTest, PiecesJoinInOrderTurnedAndMoved) {
  // Each piece is turned about its own origin first and moved afterwards, whichever option is
  // written first. The strip's second light goes from (10, 0) to (0, 10) and then to (100, 10);
  // moving first would have put it at (0, 110). The last '+' separates pieces although no space
  // follows it.
  const Layout window = ParseLayout("strip:3 + strip:2,at=100,0,0,rot=90 +grid:2x1@5:at=0,-50,7,rot=180");
  const std::vector<XYZ_t> expected = {{0, 0, 0},    {10, 0, 0},   {20, 0, 0}, {100, 0, 0},
                                       {100, 10, 0}, {0, -50, 7}, {-5, -50, 7}};
  // Comparing bits demands exact quarter and half turns: a rounding residue of sine or cosine, or
  // a negative zero, would fail here.
  EXPECT_TRUE(SameBits(window.points, expected));
  EXPECT_EQ(window.source, "strip:3 + strip:2,at=100,0,0,rot=90 +grid:2x1@5:at=0,-50,7,rot=180");

  // The '+' inside 1e+3 belongs to the number and does not start a new piece. Other angles than
  // quarter turns do round, so the checks below allow the few last-place units of
  // EXPECT_DOUBLE_EQ.
  const Layout turned = ParseLayout("strip:2@10,rot=30,at=1e+3,0");
  EXPECT_DOUBLE_EQ(turned.points[1].x, 1000 + 10 * std::cos(M_PI / 6));
  EXPECT_DOUBLE_EQ(turned.points[1].y, 10 * std::sin(M_PI / 6));

  TempDir dir;
  test_support::WriteFile(dir / "wall.csv", "x,y\n0,0\n1,2\n");
  // Names inside a file of pieces start at that file's own folder, which is why the bare wall.csv
  // is found.
  test_support::WriteFile(dir / "sub.json", "{\"pieces\": [{\"layout\": \"wall.csv\", \"at\": [5, 5]}]}");
  test_support::WriteFile(dir / "all.json",
                       "{\"pieces\": [{\"layout\": \"strip:2\"}, {\"layout\": \"sub.json\", \"rot\": 90},"
                       " {\"layout\": \"wall.csv, rot=-90\", \"at\": [0, 0, 3]}]}");
  const Layout all = ParseLayout(dir / "all.json");
  // Placements nest from the inside out. sub.json moves the wall's (0, 0) and (1, 2) to (5, 5) and
  // (6, 7), then all.json turns these by 90 degrees to (-5, 5) and (-7, 6). The last piece mixes
  // both notations: the option in its layout text turns (1, 2) to (2, -1), and its "at" key adds z
  // = 3.
  const std::vector<XYZ_t> listed = {{0, 0, 0}, {10, 0, 0}, {-5, 5, 0}, {-7, 6, 0}, {0, 0, 3}, {2, -1, 3}};
  EXPECT_TRUE(SameBits(all.points, listed));
  // A file piece with options, in a joined description.
  EXPECT_EQ(ParseLayout(dir / "wall.csv,at=1,1 + strip:1").points.size(), 3u);
}

TEST(LayoutWiringTest, JsonAndCsvReadBackToTheSameBits) {
  TempDir dir;
  const Layout layout = ParseLayout("ring:7@13.3,rot=33,at=0.1,-0.2,1e-7 + grid:3x3@0.1:snake,rot=-17");
  Layout awkward = layout;
  // Values that a writer with too few digits or a careless reader would change: a negative zero, a
  // tiny number, and the largest double below the limit of 1e9. The next point adds 0.1 + 0.2,
  // which is not the double nearest to 0.3, and the smallest positive double.
  awkward.points.push_back({-0.0, 1e-300, 999999999.99999988});
  awkward.points.push_back({0.1 + 0.2, -123456.789e-3, 5e-324});
  test_support::WriteFile(dir / "a.json", host::LayoutToJson(awkward));
  test_support::WriteFile(dir / "a.csv", host::LayoutToCsv(awkward));
  EXPECT_TRUE(SameBits(ParseLayout(dir / "a.json").points, awkward.points));
  EXPECT_TRUE(SameBits(ParseLayout(dir / "a.csv").points, awkward.points));
  // Numbers that need few digits stay short: 10 is written as 10, without a decimal point or
  // trailing zeros.
  EXPECT_EQ(host::LayoutToCsv(ParseLayout("strip:2")), "index,x,y,z\n0,0,0,0\n1,10,0,0\n");
  EXPECT_EQ(host::LayoutToJson(ParseLayout("strip:2")), "[\n  [0, 0, 0],\n  [10, 0, 0]\n]\n");
}

TEST(LayoutWiringTest, BrokenPiecesNameThePieceAndTheFault) {
  TempDir dir;
  const std::string opts = "use rows, columns, snake, from=CORNER, at=X,Y[,Z] or rot=DEGREES";
  // Only a joined description gets a piece number, followed by that piece's own message. Limits
  // apply to the result: strip:4 moved by 999999999 ends 30 mm farther out, beyond 1e9, and
  // grid:2048x2048 uses up all 4194304 lights, so a single light in the next piece is one too
  // many.
  const std::pair<std::string, std::string> cases[] = {
      {"grid:4x4:snek", "layout \"grid:4x4:snek\": unknown option \"snek\": " + opts},
      {"grid:4x4:", "layout \"grid:4x4:\": unknown option \"\": " + opts},
      {"strip:4:snake", "layout \"strip:4:snake\": \"snake\" is a wiring option of grid: and cube: only"},
      {"ring:4,from=top", "layout \"ring:4,from=top\": \"from=top\" is a wiring option of grid: and cube: only"},
      {"grid:2x2:from=middle",
       "layout \"grid:2x2:from=middle\": from= takes top-left, top-right, bottom-left or bottom-right, not "
       "\"middle\""},
      {"strip:4,at=5", "layout \"strip:4,at=5\": at= takes X,Y or X,Y,Z in mm"},
      {"strip:4,at=5,0x10", "layout \"strip:4,at=5,0x10\": at= takes X,Y or X,Y,Z in mm"},
      {"strip:4,at=1,2,inf", "layout \"strip:4,at=1,2,inf\": at= takes decimal numbers of at most 1e9 mm, not \"inf\""},
      {"strip:4,rot=400", "layout \"strip:4,rot=400\": rot= takes decimal numbers of at most 360 degrees, not \"400\""},
      {"strip:4,at=999999999,0",
       "layout \"strip:4,at=999999999,0\": the placed piece reaches farther than 1e9 mm from the origin"},
      {"strip:4 + grid:0x5",
       "layout \"strip:4 + grid:0x5\", piece 2: layout \"grid:0x5\": expected grid:WxH[@P] with whole numbers from "
       "1 and an optional pitch P in mm"},
      {"strip:4 + + strip:1", "layout \"strip:4 + + strip:1\", piece 2: nothing between two '+'"},
      {"strip:4 + hex:5", "layout \"strip:4 + hex:5\", piece 2: unknown layout \"hex:5\": use grid:WxH[@P], "
                          "strip:N[@P], ring:N[@P], cube:N[@P], or a .json or .csv file"},
      {"grid:2048x2048 + strip:1", "layout \"grid:2048x2048 + strip:1\", piece 2: layout \"strip:1\": more than "
                                   "4194304 lights"},
  };
  for (const auto& [description, text] : cases) EXPECT_THROW_MSG(ParseLayout(description), LayoutError, text);

  const std::string list = dir / "p.json";
  const std::string where = "layout file \"" + list + "\"";
  // These faults bring their own separator, a comma before a piece number and a colon otherwise.
  // The file that lists itself is ended by the depth limit: each level puts its file name and
  // piece number in front of the inner message, so the name appears five times before the refusal.
  const std::pair<std::string, std::string> files[] = {
      {"{\"pieces\": [{\"layout\": \"strip:2\", \"spin\": 1}]}", ", piece 1: unknown key \"spin\""},
      {"{\"pieces\": [{\"layout\": \"strip:2\"}], \"name\": 1}", ": unknown key \"name\""},
      {"{\"pieces\": []}", ": \"pieces\" must be an array of at least one piece"},
      {"{\"pieces\": [7]}", ", piece 1: expected {\"layout\": \"...\"} with optional \"at\" and \"rot\""},
      {"{\"pieces\": [{\"layout\": \"strip:2\", \"at\": [1]}]}",
       ", piece 1: \"at\" must be [x, y] or [x, y, z] in mm, each at most 1e9"},
      {"{\"pieces\": [{\"layout\": \"strip:2\", \"rot\": \"90\"}]}",
       ", piece 1: \"rot\" must be a number of degrees from -360 to 360"},
      {"{\"pieces\": [{\"layout\": \"strip:2\"}, {\"layout\": \"grid:0x1\"}]}",
       ", piece 2: layout \"grid:0x1\": expected grid:WxH[@P] with whole numbers from 1 and an optional pitch P in "
       "mm"},
      {"{\"pieces\": [{\"layout\": \"none.csv\"}]}",
       ", piece 1: layout file \"" + (dir / "none.csv") + "\": cannot open: No such file or directory"},
      {"{\"pieces\": [{\"layout\": \"p.json\"}]}",
       ", piece 1: " + where + ", piece 1: " + where + ", piece 1: " + where + ", piece 1: " + where +
           ": pieces nest more than 4 files deep"},
      {"{\"pieces\": [\n {\"layout\": }]}", ": line 2, column 13: not valid JSON"},
  };
  for (const auto& [text, fault] : files) {
    test_support::WriteFile(list, text);
    EXPECT_THROW_MSG(ParseLayout(list), LayoutError, where + fault);
  }
}

TEST(LayoutWiringTest, AStopRequestEndsTheWorkAtItsNextCancellationPoint) {
  TempDir dir;
  std::string csv = "x,y\n";
  for (int i = 0; i < 10000; ++i) csv += std::to_string(i) + ",0\n";
  test_support::WriteFile(dir / "a.csv", csv);
  // The first element is written ahead of the loop so that each later one can bring its leading
  // comma.
  std::string json = "[[0, 0]";
  for (int i = 1; i < 5000; ++i) json += ", [" + std::to_string(i) + ", 0]";
  test_support::WriteFile(dir / "a.json", json + "]");
  // The flag is set before the parse begins, so the outcome does not depend on timing. The inputs
  // have thousands of lights to make sure that the work reaches a point where the flag is looked
  // at.
  const std::atomic<bool> stop{true};
  const std::vector<std::string> descriptions = {"grid:100x100", "cube:20:snake", dir / "a.csv", dir / "a.json",
                                                 "strip:5 + " + (dir / "a.csv")};
  for (const std::string& description : descriptions) {
    SCOPED_TRACE(description);
    EXPECT_THROW(ParseLayout(description, &stop), host::Interrupted);
    const std::atomic<bool> go{false};
    // With the flag down the same text parses, which shows that the exception above came from the
    // flag and not from the input. The joined description checks that the flag also reaches the
    // files of single pieces.
    EXPECT_NO_THROW(ParseLayout(description, &go));
  }
}

TEST(LayoutWiringTest, AnOversizedFileIsRefusedByItsSizeUnread) {
  TempDir dir;
  // A sparse terabyte: reading it would take hours and all memory.
  const std::string path = dir / "huge.csv";
  // truncate does not create a file, so an empty one has to exist first.
  test_support::WriteFile(path, "");
  // The shift is done in off_t because 1 << 40 does not fit an int. Should the call fail, the file
  // would stay empty and the next check would see another error, hence the ASSERT.
  ASSERT_EQ(::truncate(path.c_str(), off_t{1} << 40), 0);
  EXPECT_THROW_MSG(ParseLayout(path), LayoutError, "layout file \"" + path + "\": larger than 256 MiB");
}

}  // namespace
