#include "host/layout/Layout.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/layout/LayoutParsers.h"
#include "host/util/Text.h"

namespace host {
namespace {

// Files larger than this cannot hold a sane layout and are not read.
constexpr long kMaxFileBytes = 256L * 1024 * 1024;

using text::EndsWith;
using text::Lower;

std::string ReadFile(const std::string& where, const std::string& path) {
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
  if (!file) throw LayoutError(where + ": cannot open: " + std::strerror(errno));
  std::string text;
  char buffer[65536];
  for (;;) {
    std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
    text.append(buffer, got);
    if (static_cast<long>(text.size()) > kMaxFileBytes) {
      throw LayoutError(where + ": larger than " + std::to_string(kMaxFileBytes / (1024 * 1024)) + " MiB");
    }
    if (got < sizeof buffer) break;
  }
  // A directory opens but does not read.
  if (std::ferror(file.get())) throw LayoutError(where + ": cannot read: " + std::strerror(errno));
  return text;
}

}  // namespace

Layout ParseLayout(const std::string& description) {
  Layout layout;
  if (layout_detail::ParseBuiltin(description, layout)) return layout;

  const std::string ending = Lower(description);
  const bool json = EndsWith(ending, ".json");
  const bool csv = EndsWith(ending, ".csv");
  if (!json && !csv) {
    throw LayoutError("unknown layout \"" + description +
                      "\": use grid:WxH[@P], strip:N[@P], ring:N[@P], cube:N[@P], or a .json or .csv file");
  }
  const std::string where = "layout file \"" + description + "\"";
  const std::string text = ReadFile(where, description);
  layout = json ? layout_detail::ParseJson(where, text) : layout_detail::ParseCsv(where, text);
  layout.source = description;
  return layout;
}

Zone BuildZone(const Layout& layout) {
  Zone zone;
  zone.pixels.resize(layout.points.size());
  for (std::size_t i = 0; i < layout.points.size(); ++i) {
    pixel& p = zone.pixels[i];
    std::memset(&p, 0, sizeof p);
    p.x = static_cast<float>(layout.points[i].x);
    p.y = static_cast<float>(layout.points[i].y);
    p.z = static_cast<float>(layout.points[i].z);
  }
  return zone;
}

namespace layout_detail {

void CheckCount(const std::string& where, std::size_t count) {
  if (count == 0) throw LayoutError(where + ": the layout is empty");
  if (count > kMaxLights) {
    throw LayoutError(where + ": more than " + std::to_string(kMaxLights) + " lights");
  }
}

bool CoordinateInRange(double value) { return std::isfinite(value) && std::fabs(value) <= kMaxCoordinate; }

std::string OutOfRangeText(const char* axis) {
  return std::string(axis) + " is out of range (at most 1e9 mm from the origin)";
}

}  // namespace layout_detail
}  // namespace host
