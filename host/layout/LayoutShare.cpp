/*
 * Copies an inclusive range of lights and appends the two extreme corners taken over all lights,
 * not just the copied ones. Lights 2-4 therefore give five points.
 */
#include "host/layout/LayoutShare.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace host {

Layout ShareOfLayout(const Layout& whole, std::size_t first, std::size_t last) {
  // Together the two tests also cover `first` and an empty layout, so front() below has an
  // element.
  if (first > last || last >= whole.points.size()) {
    throw std::invalid_argument("lights " + std::to_string(first) + "-" + std::to_string(last) + " are not lights of " +
                                std::to_string(whole.points.size()));
  }
  XYZ_t low = whole.points.front();
  XYZ_t high = low;
  for (const XYZ_t& p : whole.points) {
    low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
    high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
  }
  Layout share;
  share.source = whole.source + " (lights " + std::to_string(first) + "-" + std::to_string(last) + ")";
  share.points.reserve(last - first + 1 + kHiddenCorners);
  share.points.assign(whole.points.begin() + static_cast<std::ptrdiff_t>(first),
                      whole.points.begin() + static_cast<std::ptrdiff_t>(last) + 1);
  share.points.push_back(low);
  share.points.push_back(high);
  return share;
}

}  // namespace host
