/*
 * Turns address text into host, port and channel, divides a zone into blocks on consecutive
 * channels, and writes a frame's messages from those blocks. The limits are enforced while
 * planning, by throwing; AppendOpcMessages throws no SendError and relies on its blocks coming
 * from PlanOpcMessages.
 */
#include "host/send/OpcProtocol.h"

#include <algorithm>

#include "host/send/SendError.h"

namespace host::send {
namespace {

// A decimal number from 0 to max, nothing else.
bool ParseNumber(const std::string& text, unsigned long max, unsigned long& value) {
  // Six digits give at most 999999, so the sum below cannot overflow; a longer text is refused
  // even if it is only zero-padded.
  if (text.empty() || text.size() > 6) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  return value <= max;
}

}  // namespace

OpcAddress ParseOpcAddress(const std::string& text) {
  const auto fail = [&text](const std::string& why) {
    return SendError("Open Pixel Control address \"" + text + "\": " + why +
                     " (expected HOST:PORT/CHANNEL, e.g. 127.0.0.1:7890/0)");
  };
  OpcAddress address;
  std::string rest = text;
  const std::size_t slash = rest.find('/');
  // The channel comes off first, leaving only host and port. "h/" fails on the empty number and
  // "h/1/2" on the second slash.
  if (slash != std::string::npos) {
    unsigned long channel = 0;
    if (!ParseNumber(rest.substr(slash + 1), 255, channel)) throw fail("the channel must be a number from 0 to 255");
    address.channel = static_cast<uint8_t>(channel);
    rest.erase(slash);
  }
  std::string port;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string::npos) throw fail("no closing bracket");
    // For "[::1]" close is 4, so three characters are taken: "::1". "[]" gives an empty host,
    // refused further down.
    address.host = rest.substr(1, close - 1);
    const std::string after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') throw fail("unexpected text after the bracket");
      port = after.substr(1);
      if (port.empty()) throw fail("the port must be a number from 1 to 65535");
    }
  } else {
    const std::size_t colon = rest.find(':');
    // With two colons outside brackets, the end of the address could not be told from a port.
    if (colon != std::string::npos && rest.find(':', colon + 1) != std::string::npos) {
      throw fail("an IPv6 address must be in brackets");
    }
    address.host = rest.substr(0, colon);
    if (colon != std::string::npos) {
      port = rest.substr(colon + 1);
      if (port.empty()) throw fail("the port must be a number from 1 to 65535");
    }
  }
  if (address.host.empty()) throw fail("no host");
  // Empty here means that no colon was given, so the default port stays; a colon with nothing
  // after it has already thrown.
  if (!port.empty()) {
    unsigned long value = 0;
    if (!ParseNumber(port, 65535, value) || value == 0) throw fail("the port must be a number from 1 to 65535");
    address.port = static_cast<uint16_t>(value);
  }
  return address;
}

std::string Describe(const OpcAddress& address) {
  const bool v6 = address.host.find(':') != std::string::npos;
  return (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port) + " channel " +
         std::to_string(address.channel);
}

std::vector<OpcBlock> PlanOpcMessages(std::size_t lights, uint8_t channel) {
  std::vector<OpcBlock> blocks;
  // Rounds up: 21845 lights need 1 message, 21846 need 2, and 0 lights give no blocks at all.
  const std::size_t count = (lights + kOpcLightsPerMessage - 1) / kOpcLightsPerMessage;
  if (count > 1) {
    const std::string size = "a zone of " + std::to_string(lights) + " lights needs " + std::to_string(count) +
                             " Open Pixel Control messages of at most " + std::to_string(kOpcLightsPerMessage) +
                             " lights on consecutive channels";
    if (channel == 0) {
      throw SendError(size + ", which cannot start on the broadcast channel 0: give a channel from 1, e.g. HOST:PORT/1");
    }
    // From channel 254 one more channel is left, so two blocks fit and three do not. This also
    // keeps the cast of channel + i below from wrapping.
    if (count - 1 > static_cast<std::size_t>(255 - channel)) {
      throw SendError(size + ", which do not fit from channel " + std::to_string(channel) + " up to 255");
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t first = i * kOpcLightsPerMessage;
    // The last block takes the remainder: 30000 lights from channel 1 become 21845 on channel 1
    // and 8155 on channel 2.
    blocks.push_back({static_cast<uint8_t>(channel + i), first, std::min(kOpcLightsPerMessage, lights - first)});
  }
  return blocks;
}

void AppendOpcMessages(const std::vector<OpcBlock>& blocks, const std::vector<uint8_t>& rgb,
                       std::vector<uint8_t>& out) {
  for (const OpcBlock& b : blocks) {
    const std::size_t begin = 3 * b.firstLight;
    // A short `rgb` shortens the message, down to a bare header; comparing first keeps the
    // subtraction from wrapping below zero.
    const std::size_t bytes = begin < rgb.size() ? std::min(3 * b.lights, rgb.size() - begin) : 0;
    out.push_back(b.channel);
    out.push_back(kOpcSetPixelColors);
    // High byte first: 300 data bytes go out as 1, 44. A planned block has at most 65535, which
    // just fits.
    out.push_back(static_cast<uint8_t>(bytes >> 8));
    out.push_back(static_cast<uint8_t>(bytes & 0xFF));
    if (bytes > 0) out.insert(out.end(), rgb.data() + begin, rgb.data() + begin + bytes);
  }
}

}  // namespace host::send
