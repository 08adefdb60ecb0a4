// CSV layouts: a header row names the columns; x and y are required, z is
// optional, every other column (an index, a label) is ignored. Fields are
// separated by commas, or by semicolons or tabs when the header has no comma;
// a field may be enclosed in double quotes. Blank lines and lines starting
// with '#' are skipped.
#include <cstdlib>
#include <string>
#include <vector>

#include "host/layout/LayoutParsers.h"
#include "host/util/Text.h"

namespace host::layout_detail {
namespace {

std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  std::string out = s.substr(b, e - b);
  if (out.size() >= 2 && out.front() == '"' && out.back() == '"') out = out.substr(1, out.size() - 2);
  return out;
}

using text::Lower;

std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    if (c == separator && !quoted) {
      fields.push_back(Trim(field));
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(Trim(field));
  return fields;
}

bool Skippable(const std::string& line) {
  const std::string t = Trim(line);
  return t.empty() || t[0] == '#';
}

}  // namespace

Layout ParseCsv(const std::string& where, const std::string& input) {
  std::string text = input;
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);  // a byte-order mark

  Layout layout;
  char separator = ',';
  int column[3] = {-1, -1, -1};
  bool haveHeader = false;
  std::size_t lineNumber = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    if (Skippable(line)) continue;
    const std::string at = where + ", line " + std::to_string(lineNumber) + ": ";

    if (!haveHeader) {
      if (line.find(',') == std::string::npos) {
        if (line.find(';') != std::string::npos) {
          separator = ';';
        } else if (line.find('\t') != std::string::npos) {
          separator = '\t';
        }
      }
      const std::vector<std::string> names = Split(line, separator);
      const char* const axes[] = {"x", "y", "z"};
      for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string name = Lower(names[i]);
        for (int a = 0; a < 3; ++a) {
          if (name != axes[a]) continue;
          if (column[a] >= 0) throw LayoutError(at + "the column " + axes[a] + " appears twice");
          column[a] = static_cast<int>(i);
        }
      }
      if (column[0] < 0 || column[1] < 0) throw LayoutError(at + "the header must name the columns x and y");
      haveHeader = true;
      continue;
    }

    const std::vector<std::string> fields = Split(line, separator);
    double value[3] = {0, 0, 0};
    const char* const axes[] = {"x", "y", "z"};
    for (int a = 0; a < 3; ++a) {
      if (column[a] < 0) continue;
      const std::size_t c = static_cast<std::size_t>(column[a]);
      if (c >= fields.size() || fields[c].empty()) throw LayoutError(at + "missing " + axes[a]);
      const std::string& f = fields[c];
      char* stop = nullptr;
      const double v = std::strtod(f.c_str(), &stop);
      if (stop != f.c_str() + f.size()) throw LayoutError(at + axes[a] + " is not a number (\"" + f + "\")");
      if (v != v || v - v != 0) throw LayoutError(at + axes[a] + " is not a finite number (\"" + f + "\")");
      if (!CoordinateInRange(v)) throw LayoutError(at + OutOfRangeText(axes[a]));
      value[a] = v;
    }
    if (layout.points.size() >= kMaxLights) CheckCount(where, kMaxLights + 1);
    layout.points.push_back({value[0], value[1], value[2]});
  }
  CheckCount(where, layout.points.size());
  return layout;
}

}  // namespace host::layout_detail
