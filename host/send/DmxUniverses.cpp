/*
 * Cuts a zone's bytes at multiples of 510 and numbers the pieces as consecutive universes.
 */
#include "host/send/DmxUniverses.h"

#include <algorithm>
#include <string>

#include "host/send/SendError.h"

namespace host::send {

std::size_t UniversesFor(std::size_t lights) { return (lights + kLightsPerUniverse - 1) / kLightsPerUniverse; }

std::vector<UniverseSpan> PlanUniverses(uint32_t first, std::size_t lights) {
  const std::size_t count = UniversesFor(lights);
  // Comparing with the room left above first avoids a sum that could wrap; zero lights give an
  // empty plan.
  if (first > kMaxUniverse || (count > 0 && count - 1 > kMaxUniverse - first)) {
    throw SendError("the zone's " + std::to_string(lights) + " lights need " + std::to_string(count) +
                    " universes from " + std::to_string(first) + ", beyond the last universe " +
                    std::to_string(kMaxUniverse));
  }
  std::vector<UniverseSpan> spans;
  spans.reserve(count);
  const std::size_t bytes = 3 * lights;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t offset = i * kChannelsPerUniverse;
    // With 171 lights there are 513 bytes, so the second span starts at 510 and has 3 channels.
    spans.push_back({static_cast<uint32_t>(first + i), offset, std::min(kChannelsPerUniverse, bytes - offset)});
  }
  return spans;
}

}  // namespace host::send
