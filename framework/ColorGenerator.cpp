#include "framework/ColorGenerator.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

const RGB_t black{0, 0, 0};

std::vector<RGB_t> pretty_colors = {
    {255, 0, 0},   {0, 255, 0},   {0, 0, 255},   {255, 127, 0}, {127, 255, 0},
    {127, 0, 255}, {255, 0, 127}, {0, 255, 127}, {0, 127, 255}, {0, 255, 255},
    {255, 0, 255}, {255, 255, 0}, {170, 170, 170},
};

namespace {

const char kGroup[] = "Color";
constexpr std::size_t kColorSettings = 16;
constexpr int32_t kMinCount = 2;
constexpr int32_t kMaxCount = 16;
constexpr uint32_t kStep = 256;
// 256 * steps no longer fits 32 bits past 16777215 steps: the loop is then
// held at the largest whole number of steps that does.
constexpr uint32_t kMaxLoopLength = 0xFFFFFF00u;

uint32_t loopLengthFor(std::size_t steps) {
  if (steps > kMaxLoopLength / kStep) {
    return kMaxLoopLength;
  }
  return static_cast<uint32_t>(steps * kStep);
}

// The host may store any int in "Count"; the arrays hold 16 colours and the
// blend needs two, so the value is brought into range wherever it is used.
int32_t usableCount(int32_t count) { return std::clamp(count, kMinCount, kMaxCount); }

// A loop length of 0 is taken as the whole 32-bit range rather than divided by.
uint32_t positionIn(uint32_t index, uint32_t loopLength) {
  return loopLength != 0 ? index % loopLength : index;
}

uint8_t patternChannel(char step, uint8_t phase) {
  switch (step) {
    case '/':
      return phase;
    case '\\':
      return static_cast<uint8_t>(255 - phase);
    case '-':
      return 255;
    default:
      return 0;
  }
}

uint8_t fade(uint8_t channel, uint32_t strength) {
  return static_cast<uint8_t>(channel * strength / 255u);
}

uint8_t blend(uint8_t from, uint8_t to, uint32_t phase) {
  return static_cast<uint8_t>((from * (255u - phase) + to * phase) / 255u);
}

std::vector<std::string> movePatterns() {
  return {
      R"(_/\)",       R"(_\/)",       R"(-\/)",       R"(-/\)",       R"(__/)",
      R"(__\)",       R"(--/)",       R"(\\-)",       R"(\\_)",       R"(//-)",
      R"(//_)",       R"(_/-)",       R"(-\_)",       R"(/--\__)",    R"(/-\___)",
      R"(/\____)",    R"(/----\)",    R"(/-__-\)",    R"(-_\/_-)",    R"(\\__//)",
      R"(//--\\)",    R"(/\/\__)",    R"(__\_\\)",    R"(/\_______)", R"(/-\______)",
      R"(/\_/\____)", R"()",
  };
}

// Red follows the pattern, green runs `offset` steps ahead and blue twice
// as many. The offset is reduced modulo the pattern length once, here, so
// that no channel position can overflow whatever int the host stored.
class TransitionsGenerator {
 public:
  TransitionsGenerator(const ColorGenerator& owner, std::string pattern, int32_t offset)
      : owner_(&owner), pattern_(std::move(pattern)), n_(pattern_.size()) {
    const auto n = static_cast<long long>(n_);
    long long reduced = static_cast<long long>(offset) % n;
    if (reduced < 0) {
      reduced += n;
    }
    offset_ = static_cast<std::size_t>(reduced);
    // A short pattern's whole loop fits a small table, which spares the
    // per-pixel lookups the unpredictable branches on the step characters.
    if (n_ <= kMaxTabledSteps) {
      table_.reserve(n_ * kStep);
      for (uint32_t p = 0; p < n_ * kStep; ++p) {
        table_.push_back(compute(p));
      }
    }
  }

  RGB_t operator()(uint32_t index) const {
    const uint32_t p = positionIn(index, owner_->loop_length);
    if (!table_.empty()) {
      // Another mode's loop length may reach past the pattern's own loop,
      // which repeats every 256 * n indexes.
      const auto size = static_cast<uint32_t>(table_.size());
      return table_[p < size ? p : p % size];
    }
    return compute(p);
  }

 private:
  // Up to 64 steps: a table of at most 48 KiB, which stays in the cache.
  static constexpr std::size_t kMaxTabledSteps = 64;

  RGB_t compute(uint32_t p) const {
    const std::size_t s = p / kStep;
    const auto t = static_cast<uint8_t>(p % kStep);
    // The step lies below n except while another mode's loop length is in
    // force; the divide is taken only then.
    const std::size_t red = s < n_ ? s : s % n_;
    std::size_t green = red + offset_;
    if (green >= n_) green -= n_;
    std::size_t blue = green + offset_;
    if (blue >= n_) blue -= n_;
    return RGB_t{patternChannel(pattern_[red], t), patternChannel(pattern_[green], t),
                 patternChannel(pattern_[blue], t)};
  }

  const ColorGenerator* owner_;
  std::string pattern_;
  std::size_t n_;
  std::size_t offset_ = 0;
  std::vector<RGB_t> table_;
};

}  // namespace

ColorGenerator::ColorGenerator(ParametersController& controller)
    : generator([](uint32_t) { return RGB_t{10, 20, 30}; }), controller(controller) {
  moves = Params::Selection("moves", movePatterns(), R"(_/\)")
              .Group(kGroup)
              .OnChange([this] {
                const std::size_t n = moves.value.get<std::string>().size();
                // No step to shift by in an empty pattern.
                const double reach = n == 0 ? 0.0 : static_cast<double>(n - 1);
                channel_offset.min = -reach;
                channel_offset.max = reach;
                this->controller.ParametersChanged();
                UpdateTransitions();
              });

  channel_offset = Params::IntVal("Channel offset", 1, -2, 2).Group(kGroup).OnChange([this] {
    UpdateTransitions();
  });

  color_mode = Params::Selection("Color Mode", {}, "")
                   .Group(kGroup)
                   .OnChange([this] { this->controller.ParametersChanged(); })
                   .OnSelected("Transitions", [this] { UpdateTransitions(); })
                   .OnSelected("Chasers",
                               [this] {
                                 auto chasers = [this](uint32_t index) {
                                   const uint32_t p = positionIn(index, loop_length);
                                   const uint32_t f = 255u - p % kStep;
                                   const std::size_t size = pretty_colors.size();
                                   if (size == 0) {
                                     return black;
                                   }
                                   const RGB_t c = pretty_colors[(p / kStep) % size];
                                   return RGB_t{fade(c.r, f), fade(c.g, f), fade(c.b, f)};
                                 };
                                 std::function<RGB_t(uint32_t)> next(chasers);
                                 loop_length = loopLengthFor(pretty_colors.size());
                                 generator = std::move(next);
                               })
                   .OnSelected("Solid",
                               [this] {
                                 std::function<RGB_t(uint32_t)> next(
                                     [this](uint32_t) { return solid_color; });
                                 loop_length = 1;
                                 generator = std::move(next);
                               })
                   .OnSelected("Colors", [this] {
                     auto colorsGenerator = [this](uint32_t index) {
                       const auto n = static_cast<uint32_t>(usableCount(color_count));
                       const uint32_t k = (index / kStep) % n;
                       const uint32_t k2 = k + 1 == n ? 0 : k + 1;
                       const uint32_t t = index % kStep;
                       const RGB_t a = color_values[k];
                       const RGB_t b = color_values[k2];
                       return RGB_t{blend(a.r, b.r, t), blend(a.g, b.g, t), blend(a.b, b.b, t)};
                     };
                     std::function<RGB_t(uint32_t)> next(colorsGenerator);
                     loop_length = kStep * static_cast<uint32_t>(usableCount(color_count));
                     generator = std::move(next);
                   });

  solid = Params::Color("Solid", RGB_t{255, 255, 255}).Group(kGroup).OnChange([this] {
    solid_color = solid.value.get<RGB_t>();
  });

  count = Params::IntVal("Count", 2, kMinCount, kMaxCount).Group(kGroup).OnChange([this] {
    color_count = usableCount(count.value.get<int>());
    loop_length = kStep * static_cast<uint32_t>(color_count);
    this->controller.ParametersChanged();
  });

  for (std::size_t i = 0; i < kColorSettings; ++i) {
    colors[i] = Params::Color("Color " + std::to_string(i + 1), black)
                    .Group(kGroup)
                    .OnChange([this, i](const Parameter& changed) {
                      color_values[i] = changed.value.get<RGB_t>();
                    });
    if (i < pretty_colors.size()) {
      colors[i].setValue(pretty_colors[i], false);
    }
  }

  color_mode.setValue(std::string(color_mode.options.front()), false);
}

// GetColor is inline for the modes' per-pixel loops; taking its address here
// gives the library the out-of-line copy a host reaches by name.
namespace {
[[maybe_unused]] __attribute__((used)) RGB_t (ColorGenerator::*const kExportedGetColor)(unsigned)
    const = &ColorGenerator::GetColor;
}  // namespace

unsigned ColorGenerator::LoopLength() const { return loop_length; }

std::vector<Parameter*> ColorGenerator::GetParameters() {
  const std::string& mode = color_mode.value.get<std::string>();
  if (mode == "Transitions") {
    return {&color_mode, &moves, &channel_offset};
  }
  if (mode == "Solid") {
    return {&color_mode, &solid};
  }
  if (mode == "Colors") {
    const auto shown = static_cast<std::size_t>(usableCount(color_count));
    std::vector<Parameter*> listed;
    listed.reserve(2 + shown);
    listed.push_back(&color_mode);
    listed.push_back(&count);
    for (std::size_t i = 0; i < shown; ++i) {
      listed.push_back(&colors[i]);
    }
    return listed;
  }
  return {&color_mode};
}

void ColorGenerator::UpdateTransitions() {
  std::string pattern = moves.value.get<std::string>();
  if (pattern.empty()) {
    return;
  }
  const int32_t offset = channel_offset.value.get<int>();
  const uint32_t length = loopLengthFor(pattern.size());
  std::function<RGB_t(uint32_t)> next(TransitionsGenerator(*this, std::move(pattern), offset));
  loop_length = length;
  generator = std::move(next);
}
