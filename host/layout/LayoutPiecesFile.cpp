// Files that list pieces: a short JSON object, read as a whole document.
//   {"pieces": [{"layout": "strip:60@16.6"},
//               {"layout": "wall.csv", "at": [1000, 0, 0], "rot": 90}]}
// A piece's layout is any description, a file name relative to the listing
// file's folder; "at" and "rot" place it after its own options.
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "host/layout/LayoutParsers.h"
#include "host/layout/LayoutText.h"

namespace host::layout_detail {
namespace {

constexpr std::size_t kMaxPiecesFileBytes = std::size_t{1} << 20;
constexpr int kMaxDepth = 4;
constexpr double kMaxDegrees = 360;

using nlohmann::json;

// "shows/wall.json" gives "shows", "/wall.json" gives "/", and a bare name gives the empty string
// that Context reads as the working directory.
std::string Folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The type is tested first because get<double> throws nlohmann's own error, not a LayoutError, on
// a value that is no number.
bool InRange(const json& value, double limit) {
  return value.is_number() && std::fabs(value.get<double>()) <= limit;
}

Placement ReadPlacement(const std::string& where, const json& piece) {
  Placement placement;
  if (piece.contains("at")) {
    const json& at = piece["at"];
    // The checks run left to right: the size is known before an element is indexed, and at[2] is
    // looked at only when there are three.
    const bool ok = at.is_array() && (at.size() == 2 || at.size() == 3) && InRange(at[0], kMaxCoordinate) &&
                    InRange(at[1], kMaxCoordinate) && (at.size() == 2 || InRange(at[2], kMaxCoordinate));
    if (!ok) throw LayoutError(where + ": \"at\" must be [x, y] or [x, y, z] in mm, each at most 1e9");
    placement.at = {at[0].get<double>(), at[1].get<double>(), at.size() == 3 ? at[2].get<double>() : 0.0};
  }
  if (piece.contains("rot")) {
    if (!InRange(piece["rot"], kMaxDegrees)) {
      throw LayoutError(where + ": \"rot\" must be a number of degrees from -360 to 360");
    }
    placement.degrees = piece["rot"].get<double>();
  }
  return placement;
}

Layout ReadPiece(const std::string& where, const json& piece, std::size_t room, const Context& context) {
  if (!piece.is_object() || !piece.contains("layout") || !piece["layout"].is_string()) {
    throw LayoutError(where + ": expected {\"layout\": \"...\"} with optional \"at\" and \"rot\"");
  }
  // Unknown keys are refused so that a misspelt "rot" is reported instead of silently leaving the
  // piece unturned.
  for (const auto& item : piece.items()) {
    if (item.key() != "layout" && item.key() != "at" && item.key() != "rot") {
      throw LayoutError(where + ": unknown key " + QuoteEscaped(item.key()));
    }
  }
  const Placement placement = ReadPlacement(where, piece);
  Layout layout;
  try {
    layout = ParseExpression(piece["layout"].get<std::string>(), context);
  } catch (const LayoutError& e) {
    // Each level puts its own place in front, so an error in a nested file reads as a path from
    // the outer file and piece down to the fault.
    throw LayoutError(where + ": " + e.what());
  }
  Place(where, placement, layout);
  // The piece may be within the limit alone and still not fit beside those before it. Passing one
  // more than kMaxLights makes CheckCount refuse it with the usual message for an oversized
  // layout.
  if (layout.points.size() > room) CheckCount(where, kMaxLights + 1);
  return layout;
}

}  // namespace

Layout ParsePiecesFile(const std::string& where, const std::string& path, const std::string& text,
                       const Context& context) {
  if (text.size() > kMaxPiecesFileBytes) throw LayoutError(where + ": a file of pieces is limited to 1 MiB");
  // Depth counts from 0, so files at depths 0 to 3 are read and one at depth 4 is refused. This
  // also ends the recursion of a file that lists itself.
  if (context.depth >= kMaxDepth) throw LayoutError(where + ": pieces nest more than 4 files deep");
  json document;
  try {
    document = json::parse(text);
  } catch (const json::parse_error& e) {
    // The parser counts bytes from 1 and TextPlace takes an offset from 0; the test keeps a count
    // of 0 from wrapping round.
    throw LayoutError(where + ": " + TextPlace(text, e.byte > 0 ? e.byte - 1 : 0) + ": not valid JSON");
  } catch (const json::out_of_range&) {
    throw LayoutError(where + ": a number is out of range");
  }
  // contains() is false for anything but an object, so arrays and plain values end here and the
  // key loop below sees an object.
  if (!document.contains("pieces")) {
    throw LayoutError(where + ": expected an array of points or {\"pieces\": [...]}");
  }
  for (const auto& item : document.items()) {
    if (item.key() != "pieces") throw LayoutError(where + ": unknown key " + QuoteEscaped(item.key()));
  }
  if (!document["pieces"].is_array() || document["pieces"].empty()) {
    throw LayoutError(where + ": \"pieces\" must be an array of at least one piece");
  }
  // A copy, so that the caller's folder and depth stay as they were for its remaining pieces.
  Context inner = context;
  inner.folder = Folder(path);
  ++inner.depth;
  Layout whole;
  const json& pieces = document["pieces"];
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::string place = where + ", piece " + std::to_string(i + 1);
    // The subtraction cannot wrap: ReadPiece refuses a piece larger than the room left, so `whole`
    // stays within kMaxLights.
    const Layout piece = ReadPiece(place, pieces[i], kMaxLights - whole.points.size(), inner);
    whole.points.insert(whole.points.end(), piece.points.begin(), piece.points.end());
  }
  return whole;
}

}  // namespace host::layout_detail
