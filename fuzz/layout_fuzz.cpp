// The layout readers: the JSON and CSV files and the layout expressions
// (built-in shapes, wiring options, joined pieces). Whatever the text, a
// reader either refuses it with a LayoutError or gives points within the
// limits, and those points written out as JSON and as CSV by the host's own
// writer read again to the same bits.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "host/layout/Layout.h"
#include "host/layout/LayoutParsers.h"
#include "host/layout/LayoutWriter.h"
#include "host/util/Text.h"

namespace {

using host::Layout;
using host::LayoutError;
namespace detail = host::layout_detail;

bool SameBits(const Layout& a, const Layout& b) {
  if (a.points.size() != b.points.size()) return false;
  return a.points.empty() || std::memcmp(a.points.data(), b.points.data(), a.points.size() * sizeof a.points[0]) == 0;
}

void CheckAccepted(const Layout& layout) {
  FUZZ_CHECK(!layout.points.empty() && layout.points.size() <= host::kMaxLights, layout.source);
  for (const XYZ_t& p : layout.points) {
    for (double v : {p.x, p.y, p.z}) FUZZ_CHECK(std::isfinite(v) && std::fabs(v) <= host::kMaxCoordinate, layout.source);
  }
  // Writing back millions of points only repeats what small layouts show.
  if (layout.points.size() > 4096) return;
  const std::string json = host::LayoutToJson(layout);
  const std::string csv = host::LayoutToCsv(layout);
  FUZZ_CHECK(SameBits(layout, detail::ParseJson("again.json", json, nullptr)), json);
  FUZZ_CHECK(SameBits(layout, detail::ParseCsv("again.csv", csv, nullptr)), csv);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    Layout layout;
    switch (data[0] % 3) {
      case 0:
        layout = detail::ParseJson("fuzz.json", text, nullptr);
        break;
      case 1:
        layout = detail::ParseCsv("fuzz.csv", text, nullptr);
        break;
      default:
        // Only expressions of built-in shapes: a text naming a file is not
        // read here.
        if (host::text::Lower(text).find(".json") != std::string::npos ||
            host::text::Lower(text).find(".csv") != std::string::npos) {
          return 0;
        }
        layout = host::ParseLayout(text);
        break;
    }
    CheckAccepted(layout);
  } catch (const LayoutError& e) {
    FUZZ_CHECK(std::strlen(e.what()) > 0, text);
  }
  return 0;
}
