// A description as a whole: pieces joined with '+', each a built-in or a
// file with its options, and files that list pieces. Errors inside a piece of
// several are prefixed with the piece's place, so the one message names
// where and what.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "host/layout/LayoutParsers.h"
#include "host/layout/LayoutText.h"

namespace host::layout_detail {
namespace {

const char* const kUse = "use grid:WxH[@P], strip:N[@P], ring:N[@P], cube:N[@P], or a .json or .csv file";

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// At every '+' that is not the sign of an exponent (1e+3).
std::vector<std::string_view> SplitPieces(std::string_view text) {
  // The pieces are views into `text`, which must outlive them. There is at least one, even for
  // empty text, and "a.csv++b.csv" gives an empty middle piece that ParseExpression reports.
  std::vector<std::string_view> pieces;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '+') continue;
    // In "a.csv,at=1e+3,0+strip:5" the first '+' follows "1e" and stays; the second splits.
    const bool exponent = i >= 2 && (text[i - 1] == 'e' || text[i - 1] == 'E') && text[i - 2] >= '0' &&
                          text[i - 2] <= '9';
    if (exponent) continue;
    pieces.push_back(TrimSpaces(text.substr(begin, i - begin)));
    begin = i + 1;
  }
  pieces.push_back(TrimSpaces(text.substr(begin)));
  return pieces;
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Tells a file of pieces from an array of points by the first character that is not white space.
// Empty text counts as no object and goes to ParseJson.
bool StartsAnObject(const std::string& text) {
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    return c == '{';
  }
  return false;
}

// With the folder "shows", "a.csv" becomes "shows/a.csv"; an absolute name stays as it is.
std::string Resolve(const Context& context, const std::string& name) {
  if (context.folder.empty() || name.empty() || name[0] == '/') return name;
  return context.folder + "/" + name;
}

// The text is read before a parser is chosen, because the two JSON forms differ in content, not in
// name. What is not .json is taken as CSV, so callers check the ending first.
Layout ParseFile(const std::string& name, const Context& context) {
  const std::string path = Resolve(context, name);
  const std::string where = "layout file " + QuoteEscaped(path);
  const bool json = EndsWithNoCase(path, ".json");
  std::string text = ReadFile(where, path, context.stop);
  Layout layout = json && StartsAnObject(text) ? ParsePiecesFile(where, path, text, context)
                  : json                      ? ParseJson(where, text, context.stop)
                                              : ParseCsv(where, text, context.stop);
  layout.source = path;
  return layout;
}

// One piece: a built-in with its options, or FILE[,at=...][,rot=...].
Layout ParsePiece(std::string_view piece, std::size_t room, const Context& context) {
  if (IsBuiltin(piece)) return ParseBuiltin("layout " + QuoteEscaped(piece), piece, room, context.stop);
  // The name ends at the first comma after .json or .csv.
  std::size_t optionsAt = piece.find(',');
  // A comma may belong to the name: for "a,b.csv,at=1,2" the first comma leaves "a", which has no
  // known ending, and the second leaves "a,b.csv". Without a fitting comma the whole piece is the
  // name.
  while (optionsAt != std::string_view::npos && !EndsWithNoCase(TrimSpaces(piece.substr(0, optionsAt)), ".json") &&
         !EndsWithNoCase(TrimSpaces(piece.substr(0, optionsAt)), ".csv")) {
    optionsAt = piece.find(',', optionsAt + 1);
  }
  const std::string_view name = TrimSpaces(piece.substr(0, optionsAt));
  if (!EndsWithNoCase(name, ".json") && !EndsWithNoCase(name, ".csv")) {
    throw LayoutError("unknown layout " + QuoteEscaped(piece) + ": " + kUse);
  }
  Layout layout = ParseFile(std::string(name), context);
  if (optionsAt != std::string_view::npos) {
    const std::string where = "layout " + QuoteEscaped(piece);
    // The false refuses wiring options, since a file's own order is its wiring.
    Place(where, ParseOptions(where, piece.substr(optionsAt + 1), false).placement, layout);
  }
  // `room` is what earlier pieces left over. A file's count is known after parsing, whereas a
  // built-in is checked before its points are made.
  if (layout.points.size() > room) CheckCount("layout " + QuoteEscaped(piece), kMaxLights + 1);
  return layout;
}

void Append(Layout& whole, const Layout& piece) {
  whole.points.insert(whole.points.end(), piece.points.begin(), piece.points.end());
}

}  // namespace

Layout ParseExpression(const std::string& description, const Context& context) {
  // A file name that holds a '+' is still a file.
  const bool oneFile = (EndsWithNoCase(description, ".json") || EndsWithNoCase(description, ".csv")) &&
                       (description.find('+') == std::string::npos || IsRegularFile(Resolve(context, description)));
  const std::vector<std::string_view> pieces =
      oneFile ? std::vector<std::string_view>{description} : SplitPieces(description);
  // A lone piece needs no piece number in its errors. A plain file keeps its resolved path as
  // source; otherwise the source is the description.
  if (pieces.size() == 1) {
    Layout layout = oneFile ? ParseFile(description, context) : ParsePiece(pieces[0], kMaxLights, context);
    if (!oneFile) layout.source = description;
    return layout;
  }
  Layout whole;
  whole.source = description;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::string where = "layout " + QuoteEscaped(description) + ", piece " + std::to_string(i + 1);
    if (pieces[i].empty()) throw LayoutError(where + ": nothing between two '+'");
    try {
      // The subtraction cannot wrap, because ParsePiece refuses a piece larger than the room it is
      // given. After 100 lights the next piece may hold kMaxLights - 100.
      Append(whole, ParsePiece(pieces[i], kMaxLights - whole.points.size(), context));
    } catch (const LayoutError& e) {
      // Puts the piece's number in front, so the message reads from the whole description down to
      // the fault.
      throw LayoutError(where + ": " + e.what());
    }
  }
  return whole;
}

}  // namespace host::layout_detail
