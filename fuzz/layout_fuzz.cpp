// The layout readers: the JSON and CSV files and the built-in descriptions.
// Whatever the text, a reader either refuses it with a LayoutError or gives
// points within the limits, and those points written back out as JSON and as
// CSV read again to the same bits.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "host/layout/Layout.h"
#include "host/layout/LayoutParsers.h"

namespace {

using host::Layout;
using host::LayoutError;
namespace detail = host::layout_detail;

std::string Number(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  // JSON reads "-0" as the integer 0; "-0.0" keeps the sign.
  if (std::strcmp(buffer, "-0") == 0) return "-0.0";
  return buffer;
}

bool SameBits(const Layout& a, const Layout& b) {
  if (a.points.size() != b.points.size()) return false;
  return a.points.empty() || std::memcmp(a.points.data(), b.points.data(), a.points.size() * sizeof a.points[0]) == 0;
}

void CheckAccepted(const Layout& layout) {
  FUZZ_CHECK(!layout.points.empty() && layout.points.size() <= host::kMaxLights, layout.source);
  for (const XYZ_t& p : layout.points) {
    for (float v : {p.x, p.y, p.z}) FUZZ_CHECK(std::isfinite(v) && std::fabs(v) <= host::kMaxCoordinate, layout.source);
  }
  // Writing back millions of points only repeats what small layouts show.
  if (layout.points.size() > 4096) return;
  std::string json = "[";
  std::string csv = "x,y,z\n";
  for (const XYZ_t& p : layout.points) {
    json += (json.size() > 1 ? ",[" : "[") + Number(p.x) + "," + Number(p.y) + "," + Number(p.z) + "]";
    csv += Number(p.x) + "," + Number(p.y) + "," + Number(p.z) + "\n";
  }
  json += "]";
  FUZZ_CHECK(SameBits(layout, detail::ParseJson("again.json", json)), json);
  FUZZ_CHECK(SameBits(layout, detail::ParseCsv("again.csv", csv)), csv);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    Layout layout;
    switch (data[0] % 3) {
      case 0:
        layout = detail::ParseJson("fuzz.json", text);
        break;
      case 1:
        layout = detail::ParseCsv("fuzz.csv", text);
        break;
      default:
        // Only the built-in forms: a text naming a file is not read here.
        if (!detail::ParseBuiltin(text, layout)) return 0;
        break;
    }
    CheckAccepted(layout);
  } catch (const LayoutError& e) {
    FUZZ_CHECK(std::strlen(e.what()) > 0, text);
  }
  return 0;
}
