/*
 * Turns the colour settings into a callable palette and keeps that palette, its loop length and
 * its colour table in step. A settings callback either installs a new palette through Install, or
 * updates a field the palettes read and calls RefreshLoopTable. Both end by rebuilding the table
 * inside the palette held in `generator`, so a palette has to be in place before its table can be
 * made. GetColor then calls `generator` directly, while CurrentLoopTable hands the same palette's
 * table to modes that look colours up in bulk.
 */
#include "framework/ColorGenerator.h"

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/ColorPalettes.h"

const RGB_t black{0, 0, 0};

// Serves twice: its size sets the Chasers loop length, and its entries are the starting values of
// the numbered colour settings.
std::vector<RGB_t> pretty_colors = {
    {255, 0, 0},   {0, 255, 0},   {0, 0, 255},   {255, 127, 0}, {127, 255, 0},
    {127, 0, 255}, {255, 0, 127}, {0, 255, 127}, {0, 127, 255}, {0, 255, 255},
    {255, 0, 255}, {255, 255, 0}, {170, 170, 170},
};

namespace {

using color_palette::ChasersPalette;
using color_palette::ColorsPalette;
using color_palette::kColorSettings;
using color_palette::kMaxCount;
using color_palette::kMinCount;
using color_palette::kStep;
using color_palette::SolidPalette;
using color_palette::TransitionsPalette;
using color_palette::UsableCount;
using Generator = std::function<RGB_t(uint32_t)>;

const char kGroup[] = "Color";
// 256 * steps no longer fits 32 bits past 16777215 steps: the loop is then
// held at the largest whole number of steps that does.
constexpr uint32_t kMaxLoopLength = 0xFFFFFF00u;

// Dividing the limit keeps the test itself from overflowing. Four steps give 1024 indexes;
// 16777215 steps give exactly kMaxLoopLength.
uint32_t LoopLengthFor(std::size_t steps) {
  if (steps > kMaxLoopLength / kStep) {
    return kMaxLoopLength;
  }
  return static_cast<uint32_t>(steps * kStep);
}

// Each character is one step, and raw strings keep a backslash as a single character: `_/\` has 3
// steps, so its loop is 768 indexes.
std::vector<std::string> MovePatterns() {
  return {
      R"(_/\)",       R"(_\/)",       R"(-\/)",       R"(-/\)",       R"(__/)",
      R"(__\)",       R"(--/)",       R"(\\-)",       R"(\\_)",       R"(//-)",
      R"(//_)",       R"(_/-)",       R"(-\_)",       R"(/--\__)",    R"(/-\___)",
      R"(/\____)",    R"(/----\)",    R"(/-__-\)",    R"(-_\/_-)",    R"(\\__//)",
      R"(//--\\)",    R"(/\/\__)",    R"(__\_\\)",    R"(/\_______)", R"(/-\______)",
      R"(/\_/\____)", R"()",
  };
}

// Calls visit with the installed built-in palette, if the generator holds
// one (a generator the host put in its place holds none).
template <class G, class Visit>
bool VisitPalette(G& generator, Visit visit) {
  // std::function::target returns null unless the stored callable has exactly the type asked for,
  // so at most one of these tests succeeds.
  if (auto* p = generator.template target<TransitionsPalette>()) return visit(*p);
  if (auto* p = generator.template target<ColorsPalette>()) return visit(*p);
  if (auto* p = generator.template target<ChasersPalette>()) return visit(*p);
  if (auto* p = generator.template target<SolidPalette>()) return visit(*p);
  return false;
}

// Installs a palette and its loop length; the palette is built first so
// that a failure leaves the previous generator in force.
template <class Palette>
void Install(ColorGenerator& owner, Palette palette, uint32_t loopLength) {
  Generator next(std::move(palette));
  owner.loop_length = loopLength;
  owner.generator = std::move(next);
  // Comes last because it finds the palette through owner.generator; run earlier, it would rebuild
  // the table of the palette being replaced.
  color_palette::RefreshLoopTable(owner);
}

// The range follows the pattern before the host is told to read the settings again: 4 characters
// allow offsets from -3 to 3.
void OnMovesChanged(ColorGenerator& owner) {
  const std::size_t n = owner.moves.value.get<std::string>().size();
  // No step to shift by in an empty pattern.
  const double reach = n == 0 ? 0.0 : static_cast<double>(n - 1);
  owner.channel_offset.min = -reach;
  owner.channel_offset.max = reach;
  owner.controller.ParametersChanged();
  owner.UpdateTransitions();
}

// The setting keeps the host's number and only the derived fields are clamped: 20 gives a
// color_count of 16 and a loop of 4096. The host is notified because GetParameters now lists a
// different number of colours.
void OnCountChanged(ColorGenerator& owner) {
  owner.color_count = UsableCount(owner.count.value.get<int>());
  owner.loop_length = kStep * static_cast<uint32_t>(owner.color_count);
  color_palette::RefreshLoopTable(owner);
  owner.controller.ParametersChanged();
}

}  // namespace

bool color_palette::CurrentLoopTable(const ColorGenerator& generator, LoopTable* table) {
  return VisitPalette(generator.generator,
                      [table](const auto& palette) { return palette.Table(table); });
}

void color_palette::RefreshLoopTable(ColorGenerator& generator) {
  VisitPalette(generator.generator, [](auto& palette) {
    palette.Retable();
    // Only satisfies VisitPalette, which needs a bool; the result is dropped.
    return true;
  });
}

// The starting generator gives one colour for every index and stands in until a colour mode
// installs a palette.
ColorGenerator::ColorGenerator(ParametersController& controller)
    : generator([](uint32_t) { return RGB_t{10, 20, 30}; }), controller(controller) {
  moves = Params::Selection("moves", MovePatterns(), R"(_/\)")
              .Group(kGroup)
              .OnChange([this] { OnMovesChanged(*this); });

  channel_offset = Params::IntVal("Channel offset", 1, -2, 2).Group(kGroup).OnChange([this] {
    UpdateTransitions();
  });

  color_mode = Params::Selection("Color Mode", {}, "")
                   .Group(kGroup)
                   .OnChange([this] { this->controller.ParametersChanged(); })
                   .OnSelected("Transitions", [this] { UpdateTransitions(); })
                   .OnSelected("Chasers",
                               [this] {
                                 // The length is taken at selection, 13 colours giving 3328;
                                 // pretty_colors growing later does not change loop_length by
                                 // itself.
                                 Install(*this, ChasersPalette(*this),
                                         LoopLengthFor(pretty_colors.size()));
                               })
                   .OnSelected("Solid", [this] { Install(*this, SolidPalette(*this), 1); })
                   .OnSelected("Colors", [this] {
                     Install(*this, ColorsPalette(*this),
                             kStep * static_cast<uint32_t>(UsableCount(color_count)));
                   });

  solid = Params::Color("Solid", RGB_t{255, 255, 255}).Group(kGroup).OnChange([this] {
    solid_color = solid.value.get<RGB_t>();
    color_palette::RefreshLoopTable(*this);
  });

  count = Params::IntVal("Count", 2, kMinCount, kMaxCount).Group(kGroup).OnChange([this] {
    OnCountChanged(*this);
  });

  for (std::size_t i = 0; i < kColorSettings; ++i) {
    colors[i] = Params::Color("Color " + std::to_string(i + 1), black)
                    .Group(kGroup)
                    .OnChange([this, i](const Parameter& changed) {
                      color_values[i] = changed.value.get<RGB_t>();
                      color_palette::RefreshLoopTable(*this);
                    });
    // The 13 pretty_colors fill "Color 1" to "Color 13"; the last three settings stay black.
    if (i < pretty_colors.size()) {
      colors[i].setValue(pretty_colors[i], false);
    }
  }

  // Done last, since selecting a mode may read the other settings: UpdateTransitions needs `moves`
  // and `channel_offset` to be built already.
  color_mode.setValue(std::string(color_mode.options.front()), false);
}

// GetColor is inline for the modes' per-pixel loops; taking its address here
// gives the library the out-of-line copy a host reaches by name.
namespace {
[[maybe_unused]] __attribute__((used)) RGB_t (ColorGenerator::*const kExportedGetColor)(unsigned)
    const = &ColorGenerator::GetColor;
}  // namespace

unsigned ColorGenerator::LoopLength() const { return loop_length; }

// The pointers lead into this object, so they last only as long as it does. color_mode is in every
// list, which keeps the way to another mode open.
std::vector<Parameter*> ColorGenerator::GetParameters() {
  const std::string& mode = color_mode.value.get<std::string>();
  if (mode == "Transitions") {
    return {&color_mode, &moves, &channel_offset};
  }
  if (mode == "Solid") {
    return {&color_mode, &solid};
  }
  if (mode == "Colors") {
    // color_count is a public field, so it is clamped again here to keep the index inside
    // `colors`.
    const auto shown = static_cast<std::size_t>(UsableCount(color_count));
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
  // An empty pattern has no steps to build from, so the previous palette and loop length stay in
  // force.
  if (pattern.empty()) {
    return;
  }
  const int32_t offset = channel_offset.value.get<int>();
  // Measured before the call because the pattern is moved from there, and the order in which
  // arguments are evaluated is not fixed.
  const uint32_t length = LoopLengthFor(pattern.size());
  Install(*this, TransitionsPalette(*this, std::move(pattern), offset), length);
}
