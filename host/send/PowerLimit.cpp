#include "host/send/PowerLimit.h"

#include <algorithm>
#include <cmath>

#include "host/send/SendError.h"
#include "host/util/Text.h"

namespace host::send {
namespace {

using text::Fixed;
using text::Number;

// Blocks of 256 bytes add up in 16 bits (255 * 256 < 2^16), which both
// compilers turn into wide vector adds; a 64-bit sum of bytes they do not.
constexpr std::size_t kBlock = 256;

uint64_t ByteSum(const uint8_t* p, std::size_t n) {
  uint64_t total = 0;
  while (n > 0) {
    const std::size_t block = std::min(n, kBlock);
    uint16_t sum = 0;
    for (std::size_t i = 0; i < block; ++i) sum = static_cast<uint16_t>(sum + p[i]);
    total += sum;
    p += block;
    n -= block;
  }
  return total;
}

// Every byte b becomes (b * m) >> 16: with a 16-bit m, the vector
// "multiply high" of 16-bit lanes. Inlined, g++ loses sight of m's 16 bits
// and multiplies in 64-bit lanes, ten times slower.
[[gnu::noinline]] void ScaleBytes(uint8_t* p, std::size_t n, uint16_t m) {
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>((uint32_t{p[i]} * m) >> 16);
}

// m / 2^16 is exact in a double, and so is its product with 100.
std::string Percent(uint32_t m) { return ScalePercent(static_cast<double>(m) / 65536.0); }

// Written so that NaN fails the checks too.
void CheckRange(double v, bool zeroAllowed, double most, const std::string& what, const char* unit) {
  if ((zeroAllowed ? v >= 0.0 : v > 0.0) && v <= most) return;
  throw SendError(what + " " + Number(v) + " " + unit + " is out of range: it must be " +
                  (zeroAllowed ? "from 0 to " : "above 0 and at most ") + Number(most));
}

}  // namespace

void CheckPower(const PowerSettings& s) {
  CheckRange(s.amps, false, kMaxAmps, "power budget", "A");
  CheckRange(s.maPerChannel, false, kMaxMilliamps, "draw per channel", "mA");
  CheckRange(s.maIdle, true, kMaxMilliamps, "idle draw per light", "mA");
}

std::string ScalePercent(double scale) {
  return std::to_string(static_cast<long long>(std::floor(scale * 100.0))) + " %";
}

PowerLimit::PowerLimit(const PowerSettings& settings, std::size_t lights) : settings_(settings) {
  CheckPower(settings);
  idleMa_ = static_cast<double>(lights) * settings.maIdle;
  figures_.budgetAmps = settings.amps;
  const double budget = settings.amps * 1000.0;
  if (!(idleMa_ <= budget)) {
    starved_ = true;
    warning_ = "the power budget of " + Number(settings.amps) + " A is below what the " + std::to_string(lights) +
               " lights draw when dark (" + Number(idleMa_ / 1000.0) + " A at " + Number(settings.maIdle) +
               " mA each): every frame goes out black";
    return;
  }
  // The quotient is the cap but for rounding; the two loops settle it on
  // Milliamps itself, which the promise is stated in.
  const uint64_t full = uint64_t{255} * 3 * lights;
  const double quotient = std::floor((budget - idleMa_) * 255.0 / settings.maPerChannel);
  cap_ = quotient >= static_cast<double>(full) ? full : static_cast<uint64_t>(quotient);
  while (cap_ > 0 && Milliamps(cap_) > budget) --cap_;
  while (cap_ < full && Milliamps(cap_ + 1) <= budget) ++cap_;
}

double PowerLimit::Milliamps(uint64_t byteSum) const {
  return static_cast<double>(byteSum) / 255.0 * settings_.maPerChannel + idleMa_;
}

PowerLimit::Cut PowerLimit::Scale(std::vector<uint8_t>& wire) const {
  Cut cut{kOne, ByteSum(wire.data(), wire.size()), 0};
  if (!starved_ && cut.before <= cap_) {
    cut.after = cut.before;
    return cut;
  }
  // cap_ < before here (or nothing is left), so m < 2^16; cap_ is at most
  // 255 * 3 * lights < 2^42, so the shift cannot overflow.
  cut.m = starved_ ? 0 : static_cast<uint32_t>((cap_ << 16) / cut.before);
  ScaleBytes(wire.data(), wire.size(), static_cast<uint16_t>(cut.m));
  cut.after = ByteSum(wire.data(), wire.size());
  return cut;
}

void PowerLimit::Fit(std::vector<uint8_t>& wire) const { Scale(wire); }

std::optional<std::string> PowerLimit::Apply(std::vector<uint8_t>& wire, SteadyClock::time_point at) {
  const Cut cut = Scale(wire);
  Count(cut, at);
  if (cut.m < kOne) {
    limitedAt_ = at;
    if (!limiting_) {
      limiting_ = true;
      beganAt_ = at;
      episodeLowestM_ = cut.m;
      return "power limiting began at " + Percent(cut.m);
    }
    episodeLowestM_ = std::min(episodeLowestM_, cut.m);
  } else if (limiting_ && at - limitedAt_ >= kQuietToEnd) {
    limiting_ = false;
    const double lasted = std::chrono::duration<double>(limitedAt_ - beganAt_).count();
    return "power limiting ended (it lasted " + Fixed(lasted, 1) + " s, lowest " + Percent(episodeLowestM_) + ")";
  }
  return std::nullopt;
}

void PowerLimit::Count(const Cut& cut, SteadyClock::time_point at) {
  const bool limited = cut.m < kOne;
  ++figures_.frames;
  if (limited) ++figures_.limited;
  lowestM_ = std::min(lowestM_, cut.m);
  figures_.scale = static_cast<double>(cut.m) / kOne;
  figures_.amps = Milliamps(cut.after) / 1000.0;
  figures_.demandAmps = Milliamps(cut.before) / 1000.0;

  const int64_t second = std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
  const int64_t window = static_cast<int64_t>(kWindow);
  Bucket& bucket = window_[static_cast<std::size_t>(((second % window) + window) % window)];
  if (bucket.second != second) bucket = Bucket{second, 0, 0};
  ++bucket.frames;
  if (limited) ++bucket.limited;
  lastSecond_ = second;
}

PowerState PowerLimit::State() const {
  PowerState s = figures_;
  s.lowestScale = static_cast<double>(lowestM_) / kOne;
  s.limiting = limiting_;
  uint64_t frames = 0, limited = 0;
  for (const Bucket& b : window_) {
    if (b.second > lastSecond_ - static_cast<int64_t>(kWindow) && b.second <= lastSecond_) {
      frames += b.frames;
      limited += b.limited;
    }
  }
  s.shareLastMinute = frames > 0 ? static_cast<double>(limited) / static_cast<double>(frames) : 0.0;
  return s;
}

}  // namespace host::send
