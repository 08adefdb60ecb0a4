// How a zone is laid out over DMX universes: 170 RGB lights (510 of the 512
// channels) to a universe, on as many consecutive universes as the zone
// needs, the last one carrying only the channels of its lights (a strip of
// 300 on universe 11 gives 510 channels on 11 and 390 on 12). No light is
// split across two universes.
//
// Threads: [thread-safe] (pure functions).
// Errors: PlanUniverses throws SendError when the last universe would lie
// beyond kMaxUniverse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host::send {

inline constexpr std::size_t kLightsPerUniverse = 170;
inline constexpr std::size_t kChannelsPerUniverse = 3 * kLightsPerUniverse;
// The daemon carries universe numbers as signed 32-bit values.
inline constexpr uint32_t kMaxUniverse = 2147483647u;

// One universe's share of the zone's bytes (3 per light, in zone order).
struct UniverseSpan {
  uint32_t universe;
  std::size_t offset;    // first byte
  std::size_t channels;  // bytes, 3 to 510
};

std::size_t UniversesFor(std::size_t lights);
std::vector<UniverseSpan> PlanUniverses(uint32_t first, std::size_t lights);

}  // namespace host::send
