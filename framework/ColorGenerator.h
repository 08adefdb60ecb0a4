// The palette source a mode embeds: colours indexed by a looping number, in
// one of four colour modes chosen through its own settings (group "Color").
//
// Ownership: constructed in its final place and never copied or moved (its
// settings' callbacks hold its address). It keeps a reference to the host's
// controller for its whole life and calls ParametersChanged when the listed
// settings or a range change, once already during construction.
//
// Threads: [render-thread] GetColor and LoopLength only read. [main-thread]
// Everything else, including every settings change and its callbacks.
//
// Errors: a setting holding another alternative than its callback reads
// makes that callback throw mapbox::util::bad_variant_access ("in get<T>()").
//
// Values the host may store but the colours cannot follow literally:
// - "Count" keeps whatever int the host stored; where it is used (color_count,
//   the loop length, the listed colour settings, the Colors blend) it is
//   clamped into 2..16.
// - A loop is 256 indexes per step, held at 0xFFFFFF00 (the largest whole
//   number of steps that fits 32 bits) for longer patterns; the Transitions
//   channels still wrap modulo the pattern length, and "Channel offset" is
//   reduced modulo that length, so any int works.
// - The Chasers palette index wraps modulo pretty_colors.size(), whatever
//   loop length another setting left in force.
// - A loop_length of 0 (only reachable by writing the field) is taken as the
//   whole 32-bit index range, never divided by.
// - The empty "moves" pattern gives "Channel offset" the range 0 to 0.
//
// The built-in palettes also keep a table of their loop's colours, rebuilt
// when a setting changes, for a mode's vectorised per-pixel loop
// (color_palette below). GetColor never uses it and stays the one exported
// operation; a host that installs its own generator gets no table.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "framework/Export.h"
#include "framework/Parameter.h"
#include "framework/Scene.h"

PLASMA_API extern const RGB_t black;
PLASMA_API extern std::vector<RGB_t> pretty_colors;

class PLASMA_API ColorGenerator {
 public:
  explicit ColorGenerator(ParametersController& controller);
  ColorGenerator(const ColorGenerator&) = delete;
  ColorGenerator& operator=(const ColorGenerator&) = delete;

  // [render-thread] The colour at any 32-bit index; the generator wraps it.
  // Defined here so that a mode's per-pixel loop inlines the call; the
  // library still exports it under its own name (ColorGenerator.cpp keeps
  // one out-of-line copy).
  PLASMA_API RGB_t GetColor(unsigned index) const { return generator(index); }
  // [render-thread] Number of indexes in one loop of the current generator.
  unsigned LoopLength() const;
  // [main-thread] The settings to show in the current colour mode.
  std::vector<Parameter*> GetParameters();
  // [main-thread] Rebuilds the Transitions generator from "moves" and
  // "Channel offset".
  void UpdateTransitions();

  Parameter color_mode;
  Parameter moves;
  Parameter channel_offset;
  RGB_t solid_color{255, 255, 255};
  Parameter solid;
  Parameter count;
  int32_t color_count = 2;
  Parameter colors[16];
  RGB_t color_values[16] = {};
  uint32_t loop_length = 768;
  std::function<RGB_t(uint32_t)> generator;
  ParametersController& controller;
};

// Internal to the framework and its modes, never exported: the tables that
// let a mode look the built-in palettes up several pixels at a time. They
// live inside the installed generator, so ColorGenerator's own record keeps
// its fields.
namespace color_palette {

// One loop of the installed generator: for every 32-bit index i,
// GetColor(i) is the colour packed (r + 256 g + 65536 b) in
// colors[i % period]. The table belongs to the generator and stays valid
// until a setting changes or RefreshLoopTable runs.
struct LoopTable {
  const uint32_t* colors = nullptr;
  uint32_t period = 0;
};

// [render-thread] The table of the installed generator when it is a built-in
// palette whose table matches the fields it reads now (loop_length,
// solid_color, color_count, color_values, pretty_colors); false otherwise,
// and the caller asks GetColor.
bool CurrentLoopTable(const ColorGenerator& generator, LoopTable* table);

// [main-thread] Rebuilds the installed palette's table when the fields it
// was made from were written directly since; no frame may be running. The
// settings' callbacks do this themselves.
void RefreshLoopTable(ColorGenerator& generator);

// Packs a colour as the tables hold it.
inline uint32_t Pack(RGB_t c) {
  return static_cast<uint32_t>(c.r) | static_cast<uint32_t>(c.g) << 8 |
         static_cast<uint32_t>(c.b) << 16;
}

}  // namespace color_palette
