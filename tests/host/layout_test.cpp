/*
 * Checks how ParseLayout turns a description into light positions, first for the built-in shapes,
 * then for JSON and CSV files written into a temporary folder. The good cases compare the count,
 * chosen coordinates and the recorded source, and one of them carries the result on through
 * BuildZone to the pixels. The broken cases are tables of input and expected text, since a message
 * has to tell which layout, file, line or element is at fault. The file tables overwrite one file
 * per row, so the rows run in turn and none depends on another.
 */
#include "host/layout/Layout.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/ExpectThrowMsg.h"
#include "tests/support/TempDir.h"

namespace {

using host::Layout;
using host::LayoutError;
using host::ParseLayout;
using test_support::TempDir;

// A row pins the count and the two end lights only; the order in between is sampled after the
// loop.
struct Good {
  const char* description;
  std::size_t count;
  XYZ_t first, last;
};

// The last light follows from size and pitch, which is 10 mm where the text gives none: grid:4x3
// ends at (3 * 10, 2 * 10), grid:64x32@20 at (63 * 20, 31 * 20). A ring's pitch is measured along
// its circumference, so ring:4 is 40 mm around with a radius of 40 / (2 pi), about 6.37, and its
// fourth light sits three quarter turns round, at (0, -radius).
TEST(LayoutTest, BuiltInLayoutsPlaceLightsInAddressOrder) {
  const Good cases[] = {
      {"grid:4x3", 12, {0, 0, 0}, {30, 20, 0}},
      {"grid:64x32@20", 2048, {0, 0, 0}, {1260, 620, 0}},
      {"grid:2x2@2.5", 4, {0, 0, 0}, {2.5, 2.5, 0}},
      {"strip:5", 5, {0, 0, 0}, {40, 0, 0}},
      {"cube:3@5", 27, {0, 0, 0}, {10, 10, 10}},
      {"ring:4", 4, {40 / (2 * M_PI), 0, 0}, {0, -40 / (2 * M_PI), 0}},
  };
  for (const Good& c : cases) {
    SCOPED_TRACE(c.description);
    const Layout layout = ParseLayout(c.description);
    // A wrong count ends the test here, because front() and back() below are undefined on an empty
    // vector.
    ASSERT_EQ(layout.points.size(), c.count);
    EXPECT_EQ(layout.source, c.description);
    const XYZ_t f = layout.points.front(), l = layout.points.back();
    // The tolerance is for the ring, whose sine and cosine leave a tiny residue where the table
    // says 0.
    EXPECT_NEAR(f.x, c.first.x, 1e-9);
    EXPECT_NEAR(f.y, c.first.y, 1e-9);
    EXPECT_NEAR(f.z, c.first.z, 1e-9);
    EXPECT_NEAR(l.x, c.last.x, 1e-9);
    EXPECT_NEAR(l.y, c.last.y, 1e-9);
    EXPECT_NEAR(l.z, c.last.z, 1e-9);
  }
  // Rows: the second light of a grid is its neighbour along x.
  EXPECT_EQ(ParseLayout("grid:4x3").points[1].x, 10);
  // Index 3 is 0 + 1 * 3 + 0 * 9, the start of the cube's second row, so y steps before z does.
  EXPECT_EQ(ParseLayout("cube:3").points[3].y, 10);
}

TEST(LayoutTest, TheDefaultIsAGridAndBuildsAZoneOfIt) {
  const Layout layout = ParseLayout(host::kDefaultLayout);
  const Zone zone = host::BuildZone(layout);
  ASSERT_EQ(zone.pixels.size(), 64u * 32u);
  // Pixel 65 is 1 * 64 + 1, column 1 of row 1, so both coordinates equal the default layout's
  // pitch of 50.
  EXPECT_EQ(zone.pixels[65].x, 50.0f);
  EXPECT_EQ(zone.pixels[65].y, 50.0f);
  EXPECT_EQ(zone.pixels[65].color, (RGB_t{0, 0, 0}));
}

TEST(LayoutTest, FilesGiveTheirPoints) {
  TempDir dir;
  // The three accepted element forms: a pair, whose z becomes 0, a triple, and an object with a
  // point. Other keys of the object are skipped even when they hold nested values.
  test_support::WriteFile(dir / "a.json", "[[1, 2], [3, 4, 5], {\"point\": [6, 7, 8], \"name\": {\"x\": [1]}}]");
  // One file gathers the oddities a CSV may bring along: a byte order mark, CRLF line ends, an
  // upper-case X and extension, extra columns, a comment, a blank line and a quoted comma. None of
  // them may add a point or shift a column.
  test_support::WriteFile(dir / "b.CSV",
                       "\xEF\xBB\xBFindex,X,y,z,label\r\n# a comment\r\n0,1.5,2,3,first\r\n\r\n1,-4,5e1,6,\"a,b\"\r\n");
  // Semicolons separate too, and the header decides the column order: the row 1;2 under y;x is the
  // point (2, 1).
  test_support::WriteFile(dir / "c.csv", "y;x\n1;2\n");
  const Layout json = ParseLayout(dir / "a.json");
  ASSERT_EQ(json.points.size(), 3u);
  EXPECT_EQ(json.points[0].z, 0.0);
  EXPECT_EQ(json.points[1].z, 5.0);
  EXPECT_EQ(json.points[2].x, 6.0);
  EXPECT_EQ(json.points[2].z, 8.0);
  const Layout csv = ParseLayout(dir / "b.CSV");
  ASSERT_EQ(csv.points.size(), 2u);
  EXPECT_EQ(csv.points[0].x, 1.5);
  EXPECT_EQ(csv.points[1].x, -4.0);
  EXPECT_EQ(csv.points[1].y, 50.0);
  EXPECT_EQ(csv.points[1].z, 6.0);
  const Layout semicolons = ParseLayout(dir / "c.csv");
  ASSERT_EQ(semicolons.points.size(), 1u);
  EXPECT_EQ(semicolons.points[0].x, 2.0);
  EXPECT_EQ(semicolons.points[0].y, 1.0);
}

// A show's layouts name their files relative to the show's folder: every
// relative name of a description starts there, absolute ones stay.
TEST(LayoutTest, RelativeFilesStartAtTheGivenFolder) {
  TempDir dir;
  test_support::WriteFile(dir / "a.csv", "x,y\n1,2\n");
  // The second argument is the optional stop flag, null here; the third is the folder. Both pieces
  // resolve against it, and the second one's x of 1 moves by 10 to 11.
  const Layout two = ParseLayout("a.csv + a.csv,at=10,0", nullptr, dir.path());
  ASSERT_EQ(two.points.size(), 2u);
  EXPECT_EQ(two.points[1].x, 11.0);
  // The source of a file layout is the resolved path, not the text as given.
  EXPECT_EQ(ParseLayout("a.csv", nullptr, dir.path()).source, dir / "a.csv");
  EXPECT_EQ(ParseLayout(dir / "a.csv", nullptr, "/nowhere").points.size(), 1u);
  EXPECT_THROW_MSG(ParseLayout("a.csv", nullptr, "/nowhere"), LayoutError,
                   "layout file \"/nowhere/a.csv\": cannot open: No such file or directory");
}

TEST(LayoutTest, BrokenBuiltInsGiveOneClearError) {
  const char* const grid = "with whole numbers from 1 and an optional pitch P in mm";
  // Syntax, pitch, light count and reach have separate messages. A count with too many digits, as
  // in strip:99999999999, gets the syntax message rather than the one about too many lights.
  // strip:2000@1000000 keeps within the count and pitch limits, yet its last light would stand at
  // 1999 * 1000000 mm, beyond 1e9.
  const std::pair<std::string, std::string> cases[] = {
      {"grid:0x5", "layout \"grid:0x5\": expected grid:WxH[@P] " + std::string(grid)},
      {"grid:5", "layout \"grid:5\": expected grid:WxH[@P] " + std::string(grid)},
      {"grid:-1x5", "layout \"grid:-1x5\": expected grid:WxH[@P] " + std::string(grid)},
      {"strip:", "layout \"strip:\": expected strip:N[@P] " + std::string(grid)},
      {"ring:1e3", "layout \"ring:1e3\": expected ring:N[@P] " + std::string(grid)},
      {"grid:4x4@0", "layout \"grid:4x4@0\": the pitch must be a number of mm above 0 and at most 1000000"},
      {"grid:4x4@nan", "layout \"grid:4x4@nan\": the pitch must be a number of mm above 0 and at most 1000000"},
      {"grid:100000x100000", "layout \"grid:100000x100000\": more than 4194304 lights"},
      {"cube:1000", "layout \"cube:1000\": more than 4194304 lights"},
      {"strip:99999999999", "layout \"strip:99999999999\": expected strip:N[@P] " + std::string(grid)},
      {"strip:2000@1000000", "layout \"strip:2000@1000000\": the layout reaches farther than 1e9 mm from the origin"},
      {"hexagon:5", "unknown layout \"hexagon:5\": use grid:WxH[@P], strip:N[@P], ring:N[@P], cube:N[@P], or a "
                    ".json or .csv file"},
  };
  for (const auto& [description, text] : cases) EXPECT_THROW_MSG(ParseLayout(description), LayoutError, text);
}

TEST(LayoutTest, BrokenFilesNameTheFileThePlaceAndTheFault) {
  TempDir dir;
  // Syntax faults carry line and column, faults of meaning the element, counted from 1. In the
  // first row, x is the sixth character of the second line. 1e400 is out of range either way, but
  // as a coordinate it is reported by element, and under an unused key by its position in the
  // text.
  const std::pair<std::string, std::string> json[] = {
      {"[[1, 2],\n [3, x]]", "line 2, column 6: not valid JSON"},
      {"", "line 1, column 1: not valid JSON"},
      {"{\"points\": []}", "expected an array of points or {\"pieces\": [...]}"},
      {"7", "expected an array of points"},
      {"[]", "the layout is empty"},
      {"[[1, 2], 7]", "element 2: expected [x, y], [x, y, z] or {\"point\": [x, y, z]}"},
      {"[[1, 2, 3, 4]]", "element 1: expected [x, y], [x, y, z] or {\"point\": [x, y, z]}"},
      {"[[1]]", "element 1: missing coordinate y"},
      {"[[]]", "element 1: missing coordinate x"},
      {"[[1, \"2\"]]", "element 1: coordinate y is not a number"},
      {"[[1, 2, null]]", "element 1: coordinate z is not a number"},
      {"[[1, [2]]]", "element 1: coordinate y is not a number"},
      {"[{\"point\": [1, 2]}, {\"name\": 3}]",
       "element 2: expected [x, y], [x, y, z] or {\"point\": [x, y, z]}"},
      {"[{\"point\": 3}]", "element 1: expected [x, y], [x, y, z] or {\"point\": [x, y, z]}"},
      {"[[1e300, 0]]", "element 1: coordinate x is out of range (at most 1e9 mm from the origin)"},
      // One number rule with CSV: too large is out of range, hexadecimal is no number at all.
      {"[[0, 1e400]]", "element 1: coordinate y is out of range (at most 1e9 mm from the origin)"},
      {"[{\"point\": [0, 0], \"w\": 1e400}]", "line 1, column 25: the number is out of range"},
      {"[[0x1p3, 0]]", "line 1, column 4: not valid JSON"},
      // A second "point" is refused whatever it holds.
      {"[{\"point\": [1, 2], \"point\": {\"a\": 1}}]", "element 1: the key \"point\" appears twice"},
      {"[{\"point\": [1, 2], \"point\": [1, 2]}]", "element 1: the key \"point\" appears twice"},
  };
  for (const auto& [text, fault] : json) {
    test_support::WriteFile(dir / "l.json", text);
    const std::string where = "layout file \"" + (dir / "l.json") + "\"";
    // rfind from position 0 is a prefix test. An element narrows the place down and follows a
    // comma; other faults, line and column included, follow a colon.
    const std::string sep = fault.rfind("element", 0) == 0 ? ", " : ": ";
    EXPECT_THROW_MSG(ParseLayout(dir / "l.json"), LayoutError, where + sep + fault);
  }

  const std::pair<std::string, std::string> csv[] = {
      {"a,b\n1,2\n", "line 1: the header must name the columns x and y"},
      {"x,x,y\n", "line 1: the column x appears twice"},
      {"x,y\n", "the layout is empty"},
      {"", "the layout is empty"},
      {"x,y\n1,2\n3,abc\n", "line 3: y is not a number (\"abc\")"},
      {"x,y\n1,2\n\n3\n", "line 4: missing y"},
      {"x,y,z\n1,2,\n", "line 2: missing z"},
      {"x,y\nnan,2\n", "line 2: x is not a finite number (\"nan\")"},
      {"x,y\n1,-inf\n", "line 2: y is not a finite number (\"-inf\")"},
      {"x,y\n1,2e10\n", "line 2: y is out of range (at most 1e9 mm from the origin)"},
      {"x,y\n1,1e400\n", "line 2: y is out of range (at most 1e9 mm from the origin)"},
      {"x,y\n0x1p3,2\n", "line 2: x is not a number (\"0x1p3\")"},
      {"x,y\n1,2.5.1\n", "line 2: y is not a number (\"2.5.1\")"},
      {"x,y\n1e,2\n", "line 2: x is not a number (\"1e\")"},
      {std::string("x,y\n1,2\0003\"\\\n", 12), "line 2: y is not a number (\"2\\x003\\\"\\\\\")"},
      {"x,y\n1," + std::string(1001, '7') + "\n", "line 2: y is longer than 1000 characters"},
      {"x,y\n1," + std::string(100, '7') + "x\n",
       "line 2: y is not a number (\"" + std::string(60, '7') + "...\")"},
  };
  for (const auto& [text, fault] : csv) {
    test_support::WriteFile(dir / "l.csv", text);
    const std::string where = "layout file \"" + (dir / "l.csv") + "\"";
    // Unlike in the JSON loop, a line number is joined by a comma here.
    const std::string sep = fault.rfind("line", 0) == 0 ? ", " : ": ";
    EXPECT_THROW_MSG(ParseLayout(dir / "l.csv"), LayoutError, where + sep + fault);
  }

  EXPECT_THROW_MSG(ParseLayout(dir / "none.json"), LayoutError,
                   "layout file \"" + (dir / "none.json") + "\": cannot open: No such file or directory");
  ::mkdir((dir / "d.csv").c_str(), 0700);
  // A folder can be opened for reading, so the failure shows only at the first read and is worded
  // differently from a missing file.
  EXPECT_THROW_MSG(ParseLayout(dir / "d.csv"), LayoutError,
                   "layout file \"" + (dir / "d.csv") + "\": cannot read: Is a directory");
  ::rmdir((dir / "d.csv").c_str());
}

}  // namespace
