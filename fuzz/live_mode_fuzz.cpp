// A live plasma driven by arbitrary setting texts, colour-mode switches and
// frames at arbitrary times, on a zone with hostile positions (NaN,
// infinities, huge and subnormal coordinates). Two instances render every
// frame, one with the fast path on one thread and one with the plain path
// on three, and must give the same bytes.
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "plasma/Plasma.h"

namespace {

class Controller final : public ParametersController {
 public:
  void ParametersChanged() override {}
};

const char* const kNames[] = {"Color Mode", "moves", "Channel offset", "Count", "Color 1", "Color 3",
                              "Color 16", "Scale", "Color Chabge Rate", "Brightness Change Rate",
                              "Full Bright", "Full Dark", "Color Roll Time"};
const char* const kValues[] = {"Transitions", "Chasers", "Solid", "Colors", "_/\\", "", "-1", "0", "2", "16",
                               "1e308", "-1e308", "nan", "inf", "-inf", "1e-310", "4294967295", "#FF8000",
                               "0.5", "2147483647", "-2147483648", "120"};

// Sets `name` to `text` in `mode` as a host would, by text; a value the
// setting refuses is refused by both instances alike.
bool Set(Plasma& mode, const std::string& name, const std::string& text) {
  for (Parameter* p : mode.GetModeParameters()) {
    if (p->name != name) continue;
    try {
      p->from_string(text);
    } catch (const std::exception&) {
      return false;
    }
    return true;
  }
  return false;
}

Zone MakeZone(fuzz::Input& in) {
  Zone zone;
  zone.pixels.resize(1 + in.Byte() % 40);
  for (pixel& p : zone.pixels) {
    p.x = in.Float();
    p.y = in.Float();
    p.z = in.Float();
  }
  return zone;
}

bool SameColors(const Zone& a, const Zone& b) {
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    if (std::memcmp(&a.pixels[i].color, &b.pixels[i].color, sizeof(RGB_t)) != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  Controller controller;
  Scene scene;
  Zone fastZone = MakeZone(in);
  Zone plainZone = fastZone;
  Plasma fast(controller, 1, Plasma::Path::kFast);
  Plasma plain(controller, 3, Plasma::Path::kScalar);
  fast.onEnter(scene, fastZone);
  plain.onEnter(scene, plainZone);
  for (int step = 0; step < 64 && !in.empty(); ++step) {
    if (in.Byte() % 3 == 0) {
      const std::string name = in.Pick(kNames);
      const std::string text = in.Byte() % 2 ? std::string(in.Pick(kValues)) : in.Text(24);
      FUZZ_CHECK(Set(fast, name, text) == Set(plain, name, text), name + "=" + text);
      continue;
    }
    const uint32_t time = in.U32();
    fast.onFrame(fastZone, time);
    plain.onFrame(plainZone, time);
    FUZZ_CHECK(SameColors(fastZone, plainZone), "frame at " + std::to_string(time));
  }
  fast.onExit();
  plain.onExit();
  return 0;
}
