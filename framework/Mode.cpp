#include "framework/Mode.h"

#include <cstddef>
#include <typeinfo>

std::string Mode::name() const { return DisplayName(typeid(*this).name()); }

// Out of line so that the virtual table and the type information of Mode are
// emitted once, in the framework, rather than in every translation unit.
Mode::~Mode() = default;
void Mode::onEnter(Scene&, Zone&) {}
void Mode::onExit() {}
void Mode::onFrame(Zone&, unsigned) {}

RGB_t Mode::colorwheel(unsigned position) const {
  const unsigned v = position % 768u;
  const auto t = static_cast<uint8_t>(v % 256u);
  const auto falling = static_cast<uint8_t>(255u - t);
  switch (v / 256u) {
    case 0:
      return RGB_t{0, t, falling};
    case 1:
      return RGB_t{t, falling, 0};
    default:
      return RGB_t{falling, 0, t};
  }
}

std::string Mode::DisplayName(const std::string& rawTypeName) {
  // Some compilers spell a class's raw name with a "class " prefix; the
  // Itanium ABI prefixes the identifier's length instead. Both go.
  static const char kClassPrefix[] = "class ";
  constexpr std::size_t kClassPrefixLength = sizeof(kClassPrefix) - 1;
  std::size_t start = 0;
  if (rawTypeName.size() > 5 && rawTypeName.compare(0, kClassPrefixLength, kClassPrefix) == 0) {
    start = kClassPrefixLength;
  }
  while (start < rawTypeName.size() && rawTypeName[start] >= '0' && rawTypeName[start] <= '9') {
    ++start;
  }
  return rawTypeName.substr(start);
}
