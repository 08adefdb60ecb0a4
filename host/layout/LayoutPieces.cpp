// The options of a piece (its wiring and where it goes) and placing its
// points: turned about z, then moved.
#include <cmath>
#include <string>
#include <vector>

#include "host/layout/LayoutParsers.h"
#include "host/layout/LayoutText.h"

namespace host::layout_detail {
namespace {

constexpr double kMaxDegrees = 360;
constexpr double kPi = 3.14159265358979323846;

// Strips space characters alone; a tab stays and makes the item unknown or not a number. The
// result is a view into the caller's text.
std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Cuts at each comma and trims the parts, keeping empty ones: an empty list gives one empty item,
// and "snake,,rows" has an empty item in the middle. ParseOptions refuses an empty item as an
// unknown option. The views point into `list`, so its text must outlive them.
std::vector<std::string_view> SplitCommas(std::string_view list) {
  std::vector<std::string_view> items;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t comma = list.find(',', begin);
    items.push_back(
        TrimSpaces(list.substr(begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin)));
    if (comma == std::string_view::npos) return items;
    begin = comma + 1;
  }
}

// The index into `corners` carries the answer, so the order of the names matters: odd entries are
// on the right, entries from 2 on are at the bottom. "bottom-left" is entry 2, giving right =
// false and bottom = true.
bool SetCorner(std::string_view name, Wiring& wiring) {
  const std::string_view corners[] = {"top-left", "top-right", "bottom-left", "bottom-right"};
  for (int c = 0; c < 4; ++c) {
    if (name != corners[c]) continue;
    wiring.right = c % 2 == 1;
    wiring.bottom = c >= 2;
    return true;
  }
  return false;
}

// Must list the same words as SetWiring. ParseOptions asks it when wiring is not allowed, to say
// that the option belongs to other forms rather than that it is unknown.
bool IsWiringWord(std::string_view item) {
  return item == "rows" || item == "columns" || item == "snake" || item == "zigzag" || item.substr(0, 5) == "from=";
}

// A wiring word; false when `item` is none.
bool SetWiring(const std::string& where, std::string_view item, Wiring& wiring) {
  // A later word replaces an earlier one, so "columns,rows" ends as rows.
  if (item == "rows" || item == "columns") {
    wiring.columns = item == "columns";
  } else if (item == "snake" || item == "zigzag") {
    wiring.snake = true;
  } else if (item.substr(0, 5) == "from=") {
    if (!SetCorner(item.substr(5), wiring)) {
      throw LayoutError(where + ": from= takes top-left, top-right, bottom-left or bottom-right, not " +
                        QuoteEscaped(item.substr(5), kQuotedLength));
    }
  } else {
    return false;
  }
  return true;
}

// The message picks its unit by comparing `limit` with kMaxCoordinate; a third kind of limit would
// be reported as degrees.
double Number(const std::string& where, const char* option, std::string_view text, double limit) {
  double value = 0;
  if (ParseNumber(text, limit, value) != NumberFault::kNone) {
    throw LayoutError(where + ": " + option + " takes decimal numbers of at most " +
                      (limit == kMaxCoordinate ? std::string("1e9 mm") : std::string("360 degrees")) + ", not " +
                      QuoteEscaped(text, kQuotedLength));
  }
  return value;
}

// at=X,Y[,Z]: the coordinates are the item and the one or two after it.
std::size_t SetAt(const std::string& where, const std::vector<std::string_view>& items, std::size_t i,
                  XYZ_t& at) {
  double value[3] = {0, 0, 0};
  value[0] = Number(where, "at=", items[i].substr(3), kMaxCoordinate);
  std::size_t used = 1;
  double parsed = 0;
  // Commas separate coordinates as well as options, so the items after at= are taken until one is
  // no number. For "at=100,50,rot=90" the loop takes 50, stops at "rot=90" and returns 2. An item
  // such as 2e9 is a number beyond the limit: it enters the loop, and Number throws the range
  // message instead of leaving it to be called an unknown option.
  while (used < 3 && i + used < items.size() &&
         ParseNumber(items[i + used], kMaxCoordinate, parsed) != NumberFault::kNotANumber) {
    value[used] = Number(where, "at=", items[i + used], kMaxCoordinate);
    ++used;
  }
  if (used < 2) throw LayoutError(where + ": at= takes X,Y or X,Y,Z in mm");
  at = {value[0], value[1], value[2]};
  return used;
}

// cos and sin of `degrees`, exact at the quarter turns.
void Turn(double degrees, double& c, double& s) {
  // fmod keeps the sign, so -90 becomes 270 here and finds its quarter turn below.
  double d = std::fmod(degrees, 360.0);
  if (d < 0) d += 360.0;
  if (d == 0 || d == 90 || d == 180 || d == 270) {
    const int quarter = static_cast<int>(d / 90);
    const double cosines[] = {1, 0, -1, 0};
    c = cosines[quarter];
    // The sine is the cosine a quarter turn earlier: for 90 degrees, quarter is 1 and entry 0
    // gives 1.
    s = cosines[(quarter + 3) % 4];
    return;
  }
  c = std::cos(d * kPi / 180.0);
  s = std::sin(d * kPi / 180.0);
}

}  // namespace

PieceOptions ParseOptions(const std::string& where, std::string_view list, bool wiring) {
  PieceOptions options;
  const std::vector<std::string_view> items = SplitCommas(list);
  for (std::size_t i = 0; i < items.size();) {
    const std::string_view item = items[i];
    if (item.substr(0, 3) == "at=") {
      // SetAt has consumed the coordinates too, at least two items, so the index moves past them
      // all.
      i += SetAt(where, items, i, options.placement.at);
      continue;
    }
    if (item.substr(0, 4) == "rot=") {
      options.placement.degrees = Number(where, "rot=", item.substr(4), kMaxDegrees);
    } else if (wiring && SetWiring(where, item, options.wiring)) {
      options.wired = true;
    } else {
      if (!wiring && IsWiringWord(item)) {
        throw LayoutError(where + ": " + QuoteEscaped(item, kQuotedLength) + " is a wiring option of grid: and cube: only");
      }
      throw LayoutError(where + ": unknown option " + QuoteEscaped(item, kQuotedLength) + ": use " +
                        (wiring ? "rows, columns, snake, from=CORNER, " : "") + "at=X,Y[,Z] or rot=DEGREES");
    }
    ++i;
  }
  return options;
}

void Place(const std::string& where, const Placement& placement, Layout& layout) {
  const XYZ_t at = placement.at;
  // Besides saving work, this keeps the points bit for bit; adding 0 would turn -0.0 into 0.
  if (placement.degrees == 0 && at.x == 0 && at.y == 0 && at.z == 0) return;
  double c = 1, s = 0;
  Turn(placement.degrees, c, s);
  for (XYZ_t& p : layout.points) {
    // Both new coordinates need the old x and y, hence the separate `q`. With rot=90 and at=100,0,
    // the point (10, 0, 0) goes to (100, 10, 0). A throw below leaves the points before this one
    // already moved.
    const XYZ_t q{c * p.x - s * p.y + at.x, s * p.x + c * p.y + at.y, p.z + at.z};
    if (!CoordinateInRange(q.x) || !CoordinateInRange(q.y) || !CoordinateInRange(q.z)) {
      throw LayoutError(where + ": the placed piece reaches farther than 1e9 mm from the origin");
    }
    p = q;
  }
}

}  // namespace host::layout_detail
