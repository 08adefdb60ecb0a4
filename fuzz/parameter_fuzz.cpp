// A setting of every kind driven through its text forms: from_string either
// stores a value or throws one of the documented exception types, leaving
// the record consistent; the change callbacks run exactly when the value
// changes (a NaN always counts as a change); to_string never throws on a
// value, and its text read back gives a value whose text is the same.
#include <cmath>
#include <stdexcept>
#include <string>

#include "framework/Parameter.h"
#include "fuzz/FuzzSupport.h"

namespace {

Parameter Make(fuzz::Input& in) {
  switch (in.Byte() % 6) {
    case 0:
      return Params::IntVal("Count", 3, -5, 16);
    case 1:
      return Params::FloatVal("Scale", 0.2, 0.01, 1.0);
    case 2:
      return Params::StringVal("Name", "x");
    case 3:
      return Params::Color("Color 1", RGB_t{1, 2, 3});
    case 4:
      return Params::BoolVal("Flag", true);
    default:
      return Params::Selection("Color Mode", {"Transitions", "Chasers", "Solid", "Colors"}, "Solid");
  }
}

bool Changed(const ParameterValue& before, const ParameterValue& after) {
  if (before.which() != after.which()) return true;
  if (before.is<double>()) {
    const double a = before.get<double>(), b = after.get<double>();
    return std::isnan(a) || std::isnan(b) || a != b;
  }
  return !(before == after);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  Parameter p = Make(in);
  int calls = 0;
  p.RegisterForChange("count", [&calls](const Parameter&) { ++calls; });
  while (!in.empty()) {
    const std::string text = in.Text();
    const ParameterValue before = p.value;
    const int callsBefore = calls;
    bool stored = true;
    try {
      p.from_string(text);
    } catch (const std::invalid_argument&) {
      stored = false;
    } catch (const std::out_of_range&) {
      stored = false;
    }
    FUZZ_CHECK(p.value.which() == before.which(), text);
    // A refused text leaves the value alone and calls nobody.
    const bool changed = stored && Changed(before, p.value);
    FUZZ_CHECK(calls - callsBefore == (changed ? 1 : 0), text);
    const std::string shown = p.to_string();
    Parameter again = p;
    again.changeCallbacks.clear();
    try {
      again.from_string(shown);
    } catch (const std::exception& e) {
      // A NaN or an infinity prints as "nan"/"inf", which stod reads again;
      // nothing else a setting prints may be refused.
      fuzz::Fail("to_string gave a text from_string refuses", shown + ": " + e.what());
    }
    FUZZ_CHECK(again.to_string() == shown, shown);
  }
  return 0;
}
