// Open Pixel Control as this host speaks it: an address HOST:PORT[/CHANNEL]
// and "set pixel colours" messages (command 0), each a 4-byte header
// (channel, command, data length big-endian) and 3 bytes per light.
//
// A message holds at most 65535 data bytes, 21845 lights, and has no field
// for an offset, so a larger zone cannot go on one channel. The rule here:
// a zone of up to 21845 lights is one message on the chosen channel; a
// larger zone is cut into blocks of 21845 lights sent on consecutive
// channels CHANNEL, CHANNEL+1, ... (a controller maps each channel to one of
// its outputs). Channel 0 is the broadcast channel, which every output
// shows, so a zone that needs several blocks must start on channel 1 or
// above, and its blocks must end by channel 255; anything else is refused
// before the first frame rather than sent wrong.
//
// Threads: [thread-safe] (pure functions).
// Errors: ParseOpcAddress and PlanOpcMessages throw SendError naming the
// address or the zone and what is wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host::send {

inline constexpr uint16_t kOpcDefaultPort = 7890;
inline constexpr std::size_t kOpcHeaderBytes = 4;
inline constexpr std::size_t kOpcMaxDataBytes = 65535;
inline constexpr std::size_t kOpcLightsPerMessage = kOpcMaxDataBytes / 3;
inline constexpr uint8_t kOpcSetPixelColors = 0;

struct OpcAddress {
  std::string host;  // a name or a numeric address, without brackets
  uint16_t port = kOpcDefaultPort;
  uint8_t channel = 0;
};

// "HOST", "HOST:PORT", "HOST/CHANNEL", "HOST:PORT/CHANNEL"; an IPv6 address
// goes in brackets: "[::1]:7890/1".
OpcAddress ParseOpcAddress(const std::string& text);
// "HOST:PORT channel C", for messages.
std::string Describe(const OpcAddress& address);

// One message of a frame: which lights go on which channel.
struct OpcBlock {
  uint8_t channel;
  std::size_t firstLight;
  std::size_t lights;
};

std::vector<OpcBlock> PlanOpcMessages(std::size_t lights, uint8_t channel);

// Appends the messages of one frame to `out`; `rgb` holds 3 bytes per light
// of the zone the blocks were planned for.
void AppendOpcMessages(const std::vector<OpcBlock>& blocks, const std::vector<uint8_t>& rgb,
                       std::vector<uint8_t>& out);

}  // namespace host::send
