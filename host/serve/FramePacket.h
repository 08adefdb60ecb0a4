// One frame as the studio streams it, in a WebSocket binary message:
//
//   bytes 0..7    frame number (frames rendered before it in the run), u64
//   bytes 8..11   frame time in ms, as the mode was given it, u32
//   bytes 12..15  number of lights N, u32
//   bytes 16..    N x (r, g, b), in the zone's order, the mode's colours
//                 uncorrected
// every number little-endian.
//
// Packets are shared by every client and recycled: a packet whose last
// reader has let go returns to its pool, so a steady stream makes no new
// allocations (a 100,000-light frame is 300 kB).
//
// Ownership: a Packet is shared (shared_ptr); one that outlives its pool is
// simply freed.
// Threads: [thread-safe] Make; a packet is written before it is shared and
// read-only afterwards. One mutex guards the pool's free list.
// Errors: only std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/Scene.h"

namespace host::serve {

inline constexpr std::size_t kPacketHeaderBytes = 16;

using Packet = std::shared_ptr<const std::vector<uint8_t>>;

class PacketPool : public std::enable_shared_from_this<PacketPool> {
 public:
  static std::shared_ptr<PacketPool> Create() { return std::shared_ptr<PacketPool>(new PacketPool()); }

  Packet Make(uint64_t number, uint32_t timeMs, const std::vector<pixel>& pixels);

 private:
  PacketPool() = default;
  static constexpr std::size_t kKeep = 4;

  std::mutex mutex_;
  std::vector<std::unique_ptr<std::vector<uint8_t>>> free_;
};

}  // namespace host::serve
