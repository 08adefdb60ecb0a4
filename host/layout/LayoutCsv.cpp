// CSV layouts: a header row names the columns; x and y are required, z is
// optional, every other column (an index, a label) is ignored. Fields are
// separated by commas, or by semicolons or tabs when the header has no comma;
// a field may be enclosed in double quotes. Blank lines and lines starting
// with '#' are skipped.
//
// The text is read through views, never copied line by line, so a file costs
// its own bytes and its points.
#include <string>
#include <string_view>
#include <vector>

#include "host/layout/LayoutParsers.h"
#include "host/layout/LayoutText.h"
#include "host/util/Interrupted.h"

namespace host::layout_detail {
namespace {

const char* const kAxes[] = {"x", "y", "z"};
// Lines between two looks at the stop request.
constexpr std::size_t kLinesPerCheck = 4096;

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return s;
}

std::vector<std::string_view> Split(std::string_view line, char separator) {
  std::vector<std::string_view> fields;
  std::size_t begin = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == separator && !quoted) {
      fields.push_back(Trim(line.substr(begin, i - begin)));
      begin = i + 1;
    }
  }
  fields.push_back(Trim(line.substr(begin)));
  return fields;
}

bool Skippable(std::string_view line) {
  const std::string_view t = Trim(line);
  return t.empty() || t[0] == '#';
}

// The message prefix of one line, made only when the line is at fault.
struct LinePlace {
  const std::string& where;
  std::size_t number;
  std::string operator()() const { return where + ", line " + std::to_string(number) + ": "; }
};

struct Columns {
  char separator = ',';
  int index[3] = {-1, -1, -1};  // x, y, z; -1 when absent
};

Columns ReadHeader(std::string_view line, const LinePlace& at) {
  Columns columns;
  if (line.find(',') == std::string_view::npos) {
    if (line.find(';') != std::string_view::npos) {
      columns.separator = ';';
    } else if (line.find('\t') != std::string_view::npos) {
      columns.separator = '\t';
    }
  }
  const std::vector<std::string_view> names = Split(line, columns.separator);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string name = Lower(names[i]);
    for (int a = 0; a < 3; ++a) {
      if (name != kAxes[a]) continue;
      if (columns.index[a] >= 0) throw LayoutError(at() + "the column " + kAxes[a] + " appears twice");
      columns.index[a] = static_cast<int>(i);
    }
  }
  if (columns.index[0] < 0 || columns.index[1] < 0) {
    throw LayoutError(at() + "the header must name the columns x and y");
  }
  return columns;
}

XYZ_t ReadRow(std::string_view line, const Columns& columns, const LinePlace& at) {
  const std::vector<std::string_view> fields = Split(line, columns.separator);
  double value[3] = {0, 0, 0};
  for (int a = 0; a < 3; ++a) {
    if (columns.index[a] < 0) continue;
    const auto c = static_cast<std::size_t>(columns.index[a]);
    if (c >= fields.size() || fields[c].empty()) throw LayoutError(at() + "missing " + kAxes[a]);
    switch (ParseNumber(fields[c], kMaxCoordinate, value[a])) {
      case NumberFault::kNone: break;
      case NumberFault::kNotANumber:
        throw LayoutError(at() + kAxes[a] + " is not a number (" + QuoteEscaped(fields[c], kQuotedLength) + ")");
      case NumberFault::kNotFinite:
        throw LayoutError(at() + kAxes[a] + " is not a finite number (" + QuoteEscaped(fields[c], kQuotedLength) + ")");
      case NumberFault::kOutOfRange: throw LayoutError(at() + OutOfRangeText(kAxes[a]));
      case NumberFault::kTooLong:
        throw LayoutError(at() + kAxes[a] + " is longer than " + std::to_string(kMaxNumberLength) + " characters");
    }
  }
  return {value[0], value[1], value[2]};
}

}  // namespace

Layout ParseCsv(const std::string& where, const std::string& input, const std::atomic<bool>* stop) {
  std::string_view text = input;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a byte-order mark

  Layout layout;
  Columns columns;
  bool haveHeader = false;
  std::size_t lineNumber = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (++lineNumber % kLinesPerCheck == 0) ThrowIfStopped(stop);
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (Skippable(line)) continue;
    const LinePlace at{where, lineNumber};
    if (!haveHeader) {
      columns = ReadHeader(line, at);
      haveHeader = true;
      continue;
    }
    const XYZ_t point = ReadRow(line, columns, at);
    if (layout.points.size() >= kMaxLights) CheckCount(where, kMaxLights + 1);
    layout.points.push_back(point);
  }
  CheckCount(where, layout.points.size());
  return layout;
}

}  // namespace host::layout_detail
