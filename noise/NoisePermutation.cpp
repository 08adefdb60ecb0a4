/*
 * Builds the lookup tables of the noise at compile time. Three builders lay out the same 256-entry
 * list as doubled 32-bit integers, as bytes and as packed low nibbles, so an edit to that list
 * changes all three hash tables together. A fourth builder works without the list, turning each
 * outcome of three offset comparisons into the simplex's two middle corners.
 */
#include "noise/NoisePermutation.h"

#include <array>
#include <cstddef>

namespace noise {
namespace {

constexpr std::array<int32_t, 256> kOnce = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225,
    140, 36,  103, 30,  69,  142, 8,   99,  37,  240, 21,  10,  23,  190, 6,   148,
    247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203, 117, 35,  11,  32,
    57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175,
    74,  165, 71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122,
    60,  211, 133, 230, 220, 105, 92,  41,  55,  46,  245, 40,  244, 102, 143, 54,
    65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,  18,  169,
    200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,
    52,  217, 226, 250, 124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212,
    207, 206, 59,  227, 47,  16,  58,  17,  182, 189, 28,  42,  223, 183, 170, 213,
    119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104,
    218, 246, 97,  228, 251, 34,  242, 193, 238, 210, 144, 12,  191, 179, 162, 241,
    81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,  181, 199, 106, 157,
    184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,
    222, 114, 67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180,
};

// The mask wraps the second half onto the first, so v[256] is v[0], 151. The largest index the
// header allows, 256 + 255 = 511, is the last entry.
constexpr PermTable MakeTable() {
  PermTable t{};
  for (size_t i = 0; i < 512; ++i) t.v[i] = kOnce[i & 255];
  return t;
}

constexpr PermBytes MakeBytes() {
  PermBytes t{};
  // Entries lie in 0..255, so the narrowing loses nothing.
  for (size_t i = 0; i < 256; ++i) t.v[i] = static_cast<uint8_t>(kOnce[i]);
  return t;
}

constexpr PermNibbles MakeNibbles() {
  PermNibbles t{};
  for (size_t i = 0; i < 128; ++i) {
    // Each output row packs two 16-entry rows of the list. For i = 17, row and column are 1: entry
    // 33 is 120, low nibble 8, and entry 49 is 177, low nibble 1, giving 8 + 16 = 24.
    const size_t row = i / 16;
    const size_t column = i % 16;
    const int32_t low = kOnce[32 * row + column] & 15;
    const int32_t high = kOnce[32 * row + 16 + column] & 15;
    t.v[i] = static_cast<uint8_t>(low | high << 4);
  }
  return t;
}

// The published branch tree over the order's three comparisons; its
// else-branches' y0 < z0 and x0 < z0 are the negations of these for
// offsets that are not NaN.
constexpr CornerVertices MakeCornerVertices() {
  CornerVertices t{};
  // Codes 1 and 6 contradict themselves for offsets that are not NaN, yet are filled too, so any
  // three-bit code finds valid vertices. The third vertex keeps the second's step and adds one:
  // code 5 gives 4, then 5.
  for (int code = 0; code < 8; ++code) {
    const bool xy = (code & 4) != 0;
    const bool yz = (code & 2) != 0;
    const bool xz = (code & 1) != 0;
    int second = 0;
    int third = 0;
    if (xy) {
      if (yz) {
        second = 4; third = 6;  // (1,0,0), (1,1,0)
      } else if (xz) {
        second = 4; third = 5;  // (1,0,0), (1,0,1)
      } else {
        second = 1; third = 5;  // (0,0,1), (1,0,1)
      }
    } else {
      if (!yz) {
        second = 1; third = 3;  // (0,0,1), (0,1,1)
      } else if (!xz) {
        second = 2; third = 3;  // (0,1,0), (0,1,1)
      } else {
        second = 2; third = 6;  // (0,1,0), (1,1,0)
      }
    }
    t.v[code] = static_cast<uint8_t>(second);
    t.v[8 + code] = static_cast<uint8_t>(third);
  }
  return t;
}

}  // namespace

// Built from one copy so the tables cannot drift apart; constexpr so they
// are constant-initialised.
alignas(64) constexpr PermTable kPerm = MakeTable();
// The header's extern declaration gives this constexpr object external linkage; alone it would be
// local to this translation unit.
alignas(64) constexpr PermBytes kPermBytes = MakeBytes();
alignas(64) constexpr PermNibbles kPermNibbles = MakeNibbles();
alignas(16) constexpr CornerVertices kCornerVertices = MakeCornerVertices();

}  // namespace noise
