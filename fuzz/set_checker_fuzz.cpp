// The host's value check before a setting reaches the mode: whatever text
// it lets through, the mode takes (it never has to refuse what the checker
// accepted), and the mode then holds exactly the value the text names.
#include <cstdlib>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "host/layout/Layout.h"
#include "host/session/ModeSession.h"
#include "host/session/Settings.h"
#include "plasma/Plasma.h"

namespace {

const host::ModeFactory kPlasma{[](ParametersController& c) -> Mode* { return new Plasma(c, 1); },
                                [](Mode* m) { delete m; }};

const char* const kNames[] = {"Color Mode", "moves", "Channel offset", "Count", "Color 1", "Color 2",
                              "Scale", "Color Chabge Rate", "Brightness Change Rate", "Full Bright",
                              "Full Dark", "Color Roll Time", "Unknown"};

const Parameter* Find(host::ModeSession& session, const std::string& name) {
  for (const Parameter* p : session.Parameters()) {
    if (p->name == name) return p;
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const host::Layout layout = host::ParseLayout("strip:4");
  fuzz::Input in(data, size);
  host::ModeSession session(kPlasma, layout);
  while (!in.empty()) {
    const std::string name = in.Pick(kNames);
    const std::string value = in.Text();
    try {
      host::ApplySetting(session, name, value);
    } catch (const host::SettingError& e) {
      // The check's own refusals quote the value right after the setting's
      // description; a refusal passed on from the mode names the mode.
      const std::string message = e.what();
      const std::size_t described = message.find("): ");
      FUZZ_CHECK(described == std::string::npos || message.compare(described + 3, 16, "the mode refused") != 0,
                 message);
      continue;
    }
    const Parameter* p = Find(session, name);
    if (p == nullptr) continue;  // the change removed the setting it named
    if (p->kind == ParameterKind::Float) {
      FUZZ_CHECK(p->value.get<double>() == std::strtod(value.c_str(), nullptr), name + "=" + value);
    } else if (p->kind == ParameterKind::Int) {
      FUZZ_CHECK(p->value.get<int>() == std::atoi(value.c_str()), name + "=" + value);
    } else if (p->kind == ParameterKind::Options) {
      FUZZ_CHECK(p->value.get<std::string>() == value, name + "=" + value);
    }
  }
  return 0;
}
