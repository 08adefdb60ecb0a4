/*
 * Packs a frame's number, time and colours into a byte buffer taken from the pool's free list, or
 * a new one when the list is empty. The packet's deleter brings the buffer back.
 */
#include "host/serve/FramePacket.h"

namespace host::serve {
namespace {

void PutLe(uint8_t* out, uint64_t v, int bytes) {
  // Shifting gives the same order on any host: 0x1234 in 2 bytes becomes 34 12.
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

Packet PacketPool::Make(uint64_t number, uint32_t timeMs, const std::vector<pixel>& pixels) {
  std::unique_ptr<std::vector<uint8_t>> buffer;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!free_.empty()) {
      buffer = std::move(free_.back());
      free_.pop_back();
    }
  }
  if (!buffer) buffer = std::make_unique<std::vector<uint8_t>>();
  std::vector<uint8_t>& bytes = *buffer;
  // A recycled buffer keeps its capacity, so equal frames need no new memory; 2 lights take 22
  // bytes.
  bytes.resize(kPacketHeaderBytes + 3 * pixels.size());
  PutLe(bytes.data(), number, 8);
  PutLe(bytes.data() + 8, timeMs, 4);
  PutLe(bytes.data() + 12, pixels.size(), 4);
  uint8_t* out = bytes.data() + kPacketHeaderBytes;
  for (const pixel& p : pixels) {
    out[0] = p.color.r;
    out[1] = p.color.g;
    out[2] = p.color.b;
    out += 3;
  }
  // Weak, so that packets still in use do not keep the pool alive.
  std::weak_ptr<PacketPool> pool = weak_from_this();
  return Packet(buffer.release(), [pool](const std::vector<uint8_t>* used) {
    std::unique_ptr<std::vector<uint8_t>> owned(const_cast<std::vector<uint8_t>*>(used));
    if (const std::shared_ptr<PacketPool> home = pool.lock()) {
      const std::lock_guard<std::mutex> lock(home->mutex_);
      // When the list is full or the pool is gone, `owned` frees the buffer instead.
      if (home->free_.size() < kKeep) home->free_.push_back(std::move(owned));
    }
  });
}

}  // namespace host::serve
