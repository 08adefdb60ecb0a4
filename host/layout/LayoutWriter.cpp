/*
 * Builds the whole text in memory, light by light in address order, with both forms sharing one
 * number writer so that their coordinates have the same digits.
 */
#include "host/layout/LayoutWriter.h"

#include <charconv>
#include <cmath>

namespace host {
namespace {

void AppendNumber(std::string& out, double value) {
  // -0.0 compares equal to 0, so the sign bit has to tell them apart.
  if (value == 0 && std::signbit(value)) {
    out += "-0.0";  // "-0" would read back as the integer 0
    return;
  }
  // The shortest form of a double takes at most 24 characters, so to_chars cannot run out of room
  // here.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

}  // namespace

std::string LayoutToJson(const Layout& layout) {
  std::string out = "[\n";
  for (std::size_t i = 0; i < layout.points.size(); ++i) {
    const XYZ_t& p = layout.points[i];
    out += "  [";
    AppendNumber(out, p.x);
    out += ", ";
    AppendNumber(out, p.y);
    out += ", ";
    AppendNumber(out, p.z);
    out += i + 1 < layout.points.size() ? "],\n" : "]\n";
  }
  return out + "]\n";
}

std::string LayoutToCsv(const Layout& layout) {
  std::string out = "index,x,y,z\n";
  for (std::size_t i = 0; i < layout.points.size(); ++i) {
    const XYZ_t& p = layout.points[i];
    out += std::to_string(i);
    out += ',';
    AppendNumber(out, p.x);
    out += ',';
    AppendNumber(out, p.y);
    out += ',';
    AppendNumber(out, p.z);
    out += '\n';
  }
  return out;
}

}  // namespace host
