// The four built-in palettes that ColorGenerator installs as its generator,
// each with a table of its loop's colours for a mode's vectorised look-ups
// (color_palette::CurrentLoopTable). Private to ColorGenerator.cpp.
//
// A palette keeps the address of its ColorGenerator and reads the fields
// that may change without a new generator (loop_length, solid_color,
// color_count, color_values, pretty_colors) at every call; its table
// remembers the values it was made from, so a stale table is never used.
//
// Threads: [render-thread] operator() and Table only read. [main-thread]
// Retable, while no frame is running.
//
// Errors: none; a table that cannot be allocated is left out, and GetColor
// gives the colours instead.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "framework/ColorGenerator.h"

namespace color_palette {

constexpr std::size_t kColorSettings = 16;
constexpr int32_t kMinCount = 2;
constexpr int32_t kMaxCount = 16;
constexpr uint32_t kStep = 256;
// Loops longer than this get no table (256 KiB of packed colours, a pattern
// of 256 steps); GetColor serves them.
constexpr uint32_t kMaxTabledLoop = 65536;

// The host may store any int in "Count"; the arrays hold 16 colours and the
// blend needs two, so the value is brought into range wherever it is used.
inline int32_t UsableCount(int32_t count) { return std::clamp(count, kMinCount, kMaxCount); }

// A loop length of 0 is taken as the whole 32-bit range rather than divided by.
inline uint32_t PositionIn(uint32_t index, uint32_t loopLength) {
  return loopLength != 0 ? index % loopLength : index;
}

inline uint8_t PatternChannel(char step, uint8_t phase) {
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

inline uint8_t Fade(uint8_t channel, uint32_t strength) {
  return static_cast<uint8_t>(channel * strength / 255u);
}

inline uint8_t Blend(uint8_t from, uint8_t to, uint32_t phase) {
  return static_cast<uint8_t>((from * (255u - phase) + to * phase) / 255u);
}

// The packed colours of indexes 0 to period - 1 of a palette whose colour
// at any index i is its colour at i % period. Each palette keeps one,
// together with the fields it was made from; while those match, a mode may
// look colours up here instead of calling GetColor.
class LoopColors {
 public:
  template <class Palette>
  void Build(const Palette& palette, uint32_t period) {
    colors_.clear();
    if (period == 0 || period > kMaxTabledLoop) return;
    // The table only saves time: without memory for it GetColor still gives
    // every colour, so a failed allocation leaves no table rather than
    // failing the setting.
    try {
      colors_.resize(period);
    } catch (const std::bad_alloc&) {
      colors_ = {};
      return;
    }
    for (uint32_t i = 0; i < period; ++i) colors_[i] = Pack(palette(i));
  }

  bool Get(LoopTable* table) const {
    if (colors_.empty()) return false;
    table->colors = colors_.data();
    table->period = static_cast<uint32_t>(colors_.size());
    return true;
  }

 private:
  std::vector<uint32_t> colors_;
};

// Red follows the pattern, green runs `offset` steps ahead and blue twice
// as many. The offset is reduced modulo the pattern length once, here, so
// that no channel position can overflow whatever int the host stored. Its
// loop table follows loop_length, which another mode's "Count" may change.
class TransitionsPalette {
 public:
  TransitionsPalette(const ColorGenerator& owner, std::string pattern, int32_t offset)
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
        table_.push_back(Compute(p));
      }
    }
  }

  RGB_t operator()(uint32_t index) const {
    const uint32_t p = PositionIn(index, owner_->loop_length);
    if (!table_.empty()) {
      // Another mode's loop length may reach past the pattern's own loop,
      // which repeats every 256 * n indexes.
      const auto size = static_cast<uint32_t>(table_.size());
      return table_[p < size ? p : p % size];
    }
    return Compute(p);
  }

  bool Table(LoopTable* table) const {
    return tabled_ && tabledFor_ == owner_->loop_length && loop_.Get(table);
  }

  void Retable() {
    if (tabled_ && tabledFor_ == owner_->loop_length) return;
    tabledFor_ = owner_->loop_length;
    loop_.Build(*this, tabledFor_);
    tabled_ = true;
  }

 private:
  // Up to 64 steps: a table of at most 48 KiB, which stays in the cache.
  static constexpr std::size_t kMaxTabledSteps = 64;

  RGB_t Compute(uint32_t p) const {
    const std::size_t s = p / kStep;
    const auto t = static_cast<uint8_t>(p % kStep);
    // The step lies below n except while another mode's loop length is in
    // force; the divide is taken only then.
    const std::size_t red = s < n_ ? s : s % n_;
    std::size_t green = red + offset_;
    if (green >= n_) green -= n_;
    std::size_t blue = green + offset_;
    if (blue >= n_) blue -= n_;
    return RGB_t{PatternChannel(pattern_[red], t), PatternChannel(pattern_[green], t),
                 PatternChannel(pattern_[blue], t)};
  }

  const ColorGenerator* owner_;
  std::string pattern_;
  std::size_t n_;
  std::size_t offset_ = 0;
  std::vector<RGB_t> table_;
  bool tabled_ = false;
  uint32_t tabledFor_ = 0;
  LoopColors loop_;
};

// Each of pretty_colors in turn, fading from full to black over a step. It
// reads the global palette at every call, so its table remembers the
// palette it was made from as well as the loop length.
class ChasersPalette {
 public:
  explicit ChasersPalette(const ColorGenerator& owner) : owner_(&owner) {}

  RGB_t operator()(uint32_t index) const {
    const uint32_t p = PositionIn(index, owner_->loop_length);
    const uint32_t f = 255u - p % kStep;
    const std::size_t size = pretty_colors.size();
    if (size == 0) {
      return black;
    }
    const RGB_t c = pretty_colors[(p / kStep) % size];
    return RGB_t{Fade(c.r, f), Fade(c.g, f), Fade(c.b, f)};
  }

  bool Table(LoopTable* table) const { return Fresh() && loop_.Get(table); }

  void Retable() {
    if (Fresh()) return;
    tabledFor_ = owner_->loop_length;
    palette_ = pretty_colors;
    loop_.Build(*this, tabledFor_);
    tabled_ = true;
  }

 private:
  bool Fresh() const {
    return tabled_ && tabledFor_ == owner_->loop_length && palette_ == pretty_colors;
  }

  const ColorGenerator* owner_;
  bool tabled_ = false;
  uint32_t tabledFor_ = 0;
  std::vector<RGB_t> palette_;
  LoopColors loop_;
};

// solid_color at every index, read at every call.
class SolidPalette {
 public:
  explicit SolidPalette(const ColorGenerator& owner) : owner_(&owner) {}

  RGB_t operator()(uint32_t) const { return owner_->solid_color; }

  bool Table(LoopTable* table) const {
    return tabled_ && tabledFor_ == owner_->solid_color && loop_.Get(table);
  }

  void Retable() {
    if (tabled_ && tabledFor_ == owner_->solid_color) return;
    tabledFor_ = owner_->solid_color;
    loop_.Build(*this, 1);
    tabled_ = true;
  }

 private:
  const ColorGenerator* owner_;
  bool tabled_ = false;
  RGB_t tabledFor_{0, 0, 0};
  LoopColors loop_;
};

// The first color_count colours in turn, each blending into the next over a
// step, the last into the first. It reads color_count and color_values at
// every call and ignores loop_length: its colours repeat every 256 x count.
class ColorsPalette {
 public:
  explicit ColorsPalette(const ColorGenerator& owner) : owner_(&owner) {}

  RGB_t operator()(uint32_t index) const {
    const auto n = static_cast<uint32_t>(UsableCount(owner_->color_count));
    const uint32_t k = (index / kStep) % n;
    const uint32_t k2 = k + 1 == n ? 0 : k + 1;
    const uint32_t t = index % kStep;
    const RGB_t a = owner_->color_values[k];
    const RGB_t b = owner_->color_values[k2];
    return RGB_t{Blend(a.r, b.r, t), Blend(a.g, b.g, t), Blend(a.b, b.b, t)};
  }

  bool Table(LoopTable* table) const { return Fresh() && loop_.Get(table); }

  void Retable() {
    if (Fresh()) return;
    tabledCount_ = UsableCount(owner_->color_count);
    std::copy(std::begin(owner_->color_values), std::end(owner_->color_values), tabledValues_);
    loop_.Build(*this, kStep * static_cast<uint32_t>(tabledCount_));
    tabled_ = true;
  }

 private:
  bool Fresh() const {
    return tabled_ && tabledCount_ == UsableCount(owner_->color_count) &&
           std::equal(std::begin(tabledValues_), std::end(tabledValues_),
                      std::begin(owner_->color_values));
  }

  const ColorGenerator* owner_;
  bool tabled_ = false;
  int32_t tabledCount_ = 0;
  RGB_t tabledValues_[kColorSettings] = {};
  LoopColors loop_;
};

}  // namespace color_palette
